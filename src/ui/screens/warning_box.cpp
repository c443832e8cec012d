/*
 * Builds a rounded caution panel: a warning icon beside a column that holds the text and, once
 * setAction is called, an outlined button below it. The text and the button label are kept as
 * functions rather than strings, so refresh can call them again whenever the scope reports a theme
 * or language change, redoing colours, icon tint and wording together.
 */
#include "ui/screens/warning_box.h"

#include "ui/widgets/button.h"

#include "ui/theme/fonts.h"
#include "ui/theme/icons.h"

#include <QHBoxLayout>
#include <QLabel>

namespace tavlik {

WarningBox::WarningBox(AppScope &scope, std::function<QString()> text, QWidget *parent)
    : QFrame(parent),
      scope_(scope),
      text_(std::move(text)),
      icon_(new QLabel(this)),
      label_(new QLabel(this))
{
    setObjectName(QStringLiteral("warningBox"));
    // Lets the style sheet paint the soft background and rounded corners behind the box.
    setAttribute(Qt::WA_StyledBackground);
    label_->setWordWrap(true);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(10);
    row->addWidget(icon_, 0, Qt::AlignTop);
    texts_ = new QVBoxLayout;
    texts_->setContentsMargins(0, 0, 0, 0);
    texts_->setSpacing(10);
    texts_->addWidget(label_);
    row->addLayout(texts_, 1);
    connect(&scope_, &AppScope::themeChanged, this, &WarningBox::refresh);
    connect(&scope_, &AppScope::languageChanged, this, &WarningBox::refresh);
    refresh();
}

Button *WarningBox::setAction(std::function<QString()> label)
{
    actionLabel_ = std::move(label);
    // The label function is kept so refresh can relabel the button later; the button goes into the
    // text column under the label, aligned left.
    action_ = new Button(scope_, actionLabel_(), looks::outlinedButton, this);
    texts_->addWidget(action_, 0, Qt::AlignLeft);
    return action_;
}

QString WarningBox::text() const { return label_->text(); }

void WarningBox::refresh()
{
    const TavlikTokens &tokens = scope_.tokens();
    // The selector matches the box by its object name, so the background does not spread to the
    // child labels.
    setStyleSheet(QStringLiteral("QFrame#warningBox { background: %1; border-radius: 12px; border: none; }")
                      .arg(tokens.warningSoft.name()));
    icon_->setPixmap(tintedIcon(QStringLiteral("warning"), tokens.warning, 20, devicePixelRatioF()));
    label_->setText(text_());
    label_->setFont(textFont(14));
    label_->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(tokens.text.name()));
    if (action_)
        action_->setText(actionLabel_());
}

} // namespace tavlik
