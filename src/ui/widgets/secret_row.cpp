/*
 * Shows a caption over a value that can be masked, with reveal and copy buttons. refresh()
 * rebuilds the value text, font, colour, line limit, button icons, tips and accessible texts from
 * content_ and revealed_. It runs on each content change, theme change and language change.
 * toggleReveal() flips revealed_, arms a one-shot timer from the model's reveal seconds that masks
 * the value again, and restarts the fade. copy() passes a non-empty value to the scope.
 */
#include "ui/widgets/secret_row.h"

#include "core/app_model/app_model.h"
#include "ui/app_scope/app_scope.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/limited_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace tavlik {

// The mask has a fixed length, so its width says nothing about the value's length.
const QString SecretRow::kMask = QString(12, QChar(0x2022));

SecretRow::SecretRow(AppScope &scope, Content content, QWidget *parent)
    : QWidget(parent),
      scope_(scope),
      content_(std::move(content)),
      caption_(new QLabel(this)),
      value_(new LimitedLabel(this)),
      revealButton_(new IconButton(scope, QStringLiteral("visibility"), {}, this)),
      copyButton_(new IconButton(scope, QStringLiteral("content_copy"), {}, this)),
      fade_(new QVariantAnimation(this))
{
    auto *text = new QVBoxLayout;
    text->setSpacing(4);
    text->addWidget(caption_);
    text->addWidget(value_);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 6, 0, 6);
    row->addLayout(text, 1);
    row->addWidget(revealButton_, 0, Qt::AlignVCenter);
    row->addWidget(copyButton_, 0, Qt::AlignVCenter);

    fade_->setDuration(120);
    fade_->setStartValue(0.0);
    fade_->setEndValue(1.0);
    // Over 120 ms the alpha goes from 0 to 1 on the colour refresh() put in the palette, so the
    // new text fades in.
    connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant &opacity) {
        QColor color = value_->palette().color(QPalette::WindowText);
        color.setAlphaF(opacity.toReal());
        value_->setColor(color);
    });
    connect(revealButton_, &QToolButton::clicked, this, &SecretRow::toggleReveal);
    connect(copyButton_, &QToolButton::clicked, this, &SecretRow::copy);
    connect(&scope_, &AppScope::themeChanged, this, &SecretRow::restyle);
    connect(&scope_, &AppScope::languageChanged, this, &SecretRow::refresh);
    restyle();
}

SecretRow::~SecretRow() = default; // drops the hide timer with the row

void SecretRow::setContent(Content content)
{
    content_ = std::move(content);
    refresh();
}

QString SecretRow::displayedText() const { return shown() ? content_.value : kMask; }

void SecretRow::toggleReveal()
{
    revealed_ = !revealed_;
    // Any pending hide is dropped first, so masking by hand leaves no timer behind, and revealing
    // again starts a full new period.
    hideTimer_.reset();
    if (revealed_) {
        // When it fires, the callback clears its own handle, masks the value and fades it in, just
        // as a manual toggle does.
        hideTimer_ = scope_.scheduler().singleShot(std::chrono::seconds(scope_.model().revealSeconds()), [this] {
            hideTimer_.reset();
            revealed_ = false;
            refresh();
            fade_->start();
        });
    }
    refresh();
    fade_->start();
}

void SecretRow::copy()
{
    // An empty value has nothing to copy; refresh() also disables the button for it.
    if (content_.value.isEmpty())
        return;
    scope_.copySecret(content_.value);
}

void SecretRow::restyle()
{
    // Only the caption's font and colour are set here; refresh() styles the value.
    const TavlikTheme &theme = scope_.theme();
    const TextStyle caption = labelSmallCaps(theme.tokens);
    caption_->setFont(caption.font);
    caption_->setStyleSheet(QStringLiteral("color: %1;").arg(caption.color->name()));
    refresh();
}

void SecretRow::refresh()
{
    const TavlikTheme &theme = scope_.theme();
    caption_->setText(content_.caption.toUpper());
    // Mono values always use the secret face; secret values use it only while revealed, so the
    // mask shows in the body face.
    const bool secretLook = content_.mono || (content_.secret && revealed_);
    const TextStyle style = secretLook ? secretStyle(theme.tokens, 16) : theme.text.bodyLarge;
    value_->setFont(style.font);
    QPalette palette = value_->palette();
    palette.setColor(QPalette::WindowText, *style.color);
    value_->setPalette(palette);
    value_->setColor(*style.color);
    // A shown multiline value gets up to 12 lines; a masked or single-line value gets 2.
    value_->setMaxLines(content_.multiline && shown() ? 12 : 2);
    value_->setText(displayedText());

    revealButton_->setVisible(content_.secret);
    revealButton_->setIconName(revealed_ ? QStringLiteral("visibility_off") : QStringLiteral("visibility"));
    revealButton_->setTip(revealed_ ? scope_.l10n().hide() : scope_.l10n().reveal());
    copyButton_->setTip(scope_.l10n().copy());
    copyButton_->setEnabled(!content_.value.isEmpty());

    setAccessibleName(content_.caption);
    // While masked, the description is the caption followed by the localized hide text; otherwise
    // it is empty.
    setAccessibleDescription(
        content_.secret && !revealed_ ? content_.caption + QStringLiteral(", ") + scope_.l10n().hide() : QString());
}

} // namespace tavlik
