/*
 * Builds the two special field rows of the detail view and a small wrapping panel for the phrase's
 * chips. TotpRow keeps the stored key only to compute the current code when copying, and zeroes
 * the key when it is destroyed. SeedRow splits the phrase into words at construction, and creates
 * word chips only while it is revealed. startReveal asks for the master password, setRevealed
 * schedules the hide after the model's revealSeconds, and refresh deletes and remakes the chips.
 * Both rows redo their texts and styles on theme and language changes.
 */
#include "ui/screens/item_detail_rows.h"

#include "core/app_model/app_model.h"
#include "core/crypto/bytes.h"
#include "core/detached_task.h"
#include "core/totp/totp.h"
#include "ui/app_scope/app_scope.h"
#include "ui/app_scope/page_stack.h"
#include "ui/screens/item_actions.h"
#include "ui/theme/fonts.h"
#include "ui/theme/text_styles.h"
#include "ui/widgets/button.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/totp_ring.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace tavlik {

namespace {

// Lays its children out left to right, wrapping to new lines (the chips).
class WrapPanel : public QWidget {
public:
    // The same gap separates chips on a line and lines from each other.
    static constexpr int kGap = 8;
    using QWidget::QWidget;
    bool hasHeightForWidth() const override { return true; }
    // Measures without moving anything, so layouts can ask how tall the panel must be for a given
    // width.
    int heightForWidth(int width) const override { return place(width, false); }
    // The hint assumes a 300 px width, for use before the panel has one of its own.
    QSize sizeHint() const override { return {300, heightForWidth(300)}; }

protected:
    void resizeEvent(QResizeEvent *) override { place(width(), true); }

private:
    // Walks the visible direct children in creation order and places each at their size hint,
    // starting a new line when a child would overflow. It returns the total height. Example: width
    // 200 with children 90×30 gives x 0, then x 98 (98+90=188 fits); the third would end at 286,
    // so it wraps to y 38, and the height returned is 68.
    int place(int width, bool move) const
    {
        int x = 0, y = 0, line = 0;
        for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            if (child->isHidden())
                continue;
            const QSize size = child->sizeHint();
            // The x > 0 test puts a child wider than the panel at the start of a line without
            // wrapping it again.
            if (x > 0 && x + size.width() > width) {
                x = 0;
                y += line + kGap;
                line = 0;
            }
            if (move)
                child->setGeometry(x, y, size.width(), size.height());
            x += size.width() + kGap;
            line = qMax(line, size.height());
        }
        // With no visible children this is 0.
        return y + line;
    }
};

} // namespace

// ring_ is built from key_. This works because key_ is declared before ring_ and so is initialized
// first.
TotpRow::TotpRow(AppScope &scope, QString key, QWidget *parent)
    : QWidget(parent),
      scope_(scope),
      key_(std::move(key)),
      caption_(new QLabel(this)),
      ring_(new TotpRing(scope, key_, this)),
      copy_(new IconButton(scope, QStringLiteral("content_copy"), {}, this))
{
    auto *column = new QVBoxLayout;
    column->setSpacing(4);
    column->addWidget(caption_);
    column->addWidget(ring_);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 8, 12);
    row->addLayout(column, 1);
    row->addWidget(copy_, 0, Qt::AlignVCenter);
    connect(copy_, &QToolButton::clicked, this, &TotpRow::copyCode);
    connect(&scope_, &AppScope::themeChanged, this, &TotpRow::refresh);
    connect(&scope_, &AppScope::languageChanged, this, &TotpRow::refresh);
    refresh();
}

// The key copy held by this row is overwritten before its memory is released.
TotpRow::~TotpRow() { zeroString(&key_); }

void TotpRow::copyCode()
{
    // The code of the current window, computed afresh; an invalid key copies nothing.
    try {
        // Only the computed code reaches copySecret. It uses the scope's clock, the same time
        // source the rest of the app is given.
        scope_.copySecret(totpNow(key_, scope_.clock()).code);
    } catch (const TotpException &) {
    }
}

void TotpRow::refresh()
{
    caption_->setText(scope_.l10n().fieldTotpCode().toUpper());
    applyTextStyle(caption_, labelSmallCaps(scope_.tokens()));
    copy_->setTip(scope_.l10n().copy());
}

SeedRow::SeedRow(AppScope &scope, QString phrase, QWidget *parent)
    : QWidget(parent),
      scope_(scope),
      words_(phrase.trimmed().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)),
      caption_(new QLabel(this)),
      warning_(new QLabel(this)),
      reveal_(new Button(scope, {}, looks::outlinedButton, this)),
      chips_(new WrapPanel(this)),
      neverCopied_(new QLabel(this))
{
    // Zeroes this constructor's own parameter once the words have been taken from it.
    zeroString(&phrase);
    warning_->setWordWrap(true);
    neverCopied_->setWordWrap(true);
    reveal_->setIconName(QStringLiteral("visibility"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(10);
    column->addWidget(caption_);
    column->addWidget(warning_);
    column->addWidget(reveal_, 0, Qt::AlignLeft);
    column->addWidget(chips_);
    column->addWidget(neverCopied_);
    connect(reveal_, &QPushButton::clicked, this, &SeedRow::startReveal);
    connect(&scope_, &AppScope::themeChanged, this, &SeedRow::refresh);
    connect(&scope_, &AppScope::languageChanged, this, &SeedRow::refresh);
    refresh();
}

SeedRow::~SeedRow()
{
    for (QString &word : words_)
        zeroString(&word);
}

// Relies on each chip holding exactly two labels, the number and then the word, as refresh creates
// them. While the row is hidden there are no chips, so the list is empty.
QStringList SeedRow::chipTexts() const
{
    QStringList texts;
    for (QFrame *chip : chips_->findChildren<QFrame *>(Qt::FindDirectChildrenOnly)) {
        const QList<QLabel *> parts = chip->findChildren<QLabel *>();
        texts.append(parts.at(0)->text() + u' ' + parts.at(1)->text());
    }
    return texts;
}

void SeedRow::startReveal()
{
    // The master password again, checked, then the words for revealSeconds.
    auto asking = [](QPointer<SeedRow> self, AppScope *scope) -> QCoro::Task<> {
        QCoro::Task<bool> confirming = confirmForRecoveryPhrase(*scope, pageOf(self.data()));
        const bool right = co_await confirming;
        if (right && self)
            self->setRevealed(true);
    };
    startDetached(asking(this, &scope_), QStringLiteral("recovery phrase reveal"));
}

void SeedRow::setRevealed(bool revealed)
{
    revealed_ = revealed;
    // The old handle is released first, so at most one hide handle is held. Revealing again starts
    // a fresh countdown of revealSeconds.
    hide_.reset();
    if (revealed)
        hide_ = scope_.scheduler().singleShot(std::chrono::seconds(scope_.model().revealSeconds()),
                                              [this] { setRevealed(false); });
    refresh();
}

void SeedRow::refresh()
{
    const TavlikTokens &t = scope_.tokens();
    const AppLocalizations &l10n = scope_.l10n();
    // The caption joins the field name and the word count, both upper-cased, with a middle dot.
    caption_->setText(l10n.fieldSeedPhrase().toUpper() + QStringLiteral(" · ") +
                      l10n.seedWordCount(int(words_.size())).toUpper());
    applyTextStyle(caption_, labelSmallCaps(t));
    warning_->setText(l10n.seedScreenWarning());
    warning_->setFont(textFont(13));
    warning_->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 10px; padding: 10px 12px;")
                                .arg(t.warningSoft.name(), t.text.name()));
    reveal_->setText(l10n.seedRevealConfirm());
    reveal_->setVisible(!revealed_);
    neverCopied_->setText(l10n.seedNeverCopied());
    neverCopied_->setFont(textFont(12));
    neverCopied_->setStyleSheet(QStringLiteral("color: %1;").arg(t.textMuted.name()));
    neverCopied_->setVisible(revealed_);

    // The chips exist only while revealed: hidden words are in no widget.
    for (QFrame *chip : chips_->findChildren<QFrame *>(Qt::FindDirectChildrenOnly)) {
        // The word's text is cleared before its chip goes. Chips are deleted at once, not later,
        // so the next findChildren call never sees stale ones.
        chip->findChildren<QLabel *>().at(1)->clear();
        delete chip;
    }
    if (revealed_) {
        // Chip numbers start at 1, so the first word is shown as "1".
        for (qsizetype i = 0; i < words_.size(); ++i) {
            auto *chip = new QFrame(chips_);
            chip->setObjectName(QStringLiteral("seedChip"));
            chip->setAttribute(Qt::WA_StyledBackground);
            chip->setStyleSheet(
                QStringLiteral("QFrame#seedChip { background: %1; border-radius: 6px; }").arg(t.surfaceHigh.name()));
            auto *number = new QLabel(QString::number(i + 1), chip);
            number->setFont(monoFont(11));
            number->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(t.textMuted.name()));
            auto *word = new QLabel(words_[i], chip);
            // Plain text keeps a word from ever being read as rich text.
            word->setTextFormat(Qt::PlainText);
            word->setFont(secretStyle(t, 15).font);
            word->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(t.text.name()));
            auto *row = new QHBoxLayout(chip);
            row->setContentsMargins(8, 4, 8, 4);
            row->setSpacing(6);
            row->addWidget(number);
            row->addWidget(word);
            chip->show();
        }
    }
    chips_->setVisible(revealed_);
    // updateGeometry tells the layout that the height-for-width changed. The resize then gives the
    // panel the height its chips need at its current width; a resize that changes the size runs
    // place with moving.
    chips_->updateGeometry();
    if (revealed_)
        chips_->resize(chips_->width(), chips_->heightForWidth(chips_->width()));
}

} // namespace tavlik
