/*
 * Shows a recovery key as grouped text and as a QR link, with buttons to print or save a PDF kit
 * and to confirm it. Built from an existing key, the screen marks the vault's kit unconfirmed
 * until confirm is pressed. Built from a PreparedKit, it holds the kit in pending_ and commits it
 * to the model once the PDF is delivered or confirm is pressed, whichever comes first. commit_
 * tracks that save: a confirm during a running save is ignored, and a failed save leaves the
 * unconfirmed flag as it was. The coroutines take a QPointer to the screen and check it after
 * waits.
 */
#include "ui/screens/recovery_kit_screen.h"

#include "core/detached_task.h"
#include "core/export/paper_pdf.h"
#include "l10n/error_texts.h"
#include "l10n/texts.h"
#include "ui/screens/key_groups.h"
#include "ui/screens/offer_pdf.h"
#include "ui/theme/brand_mark.h"
#include "ui/widgets/button.h"
#include "ui/widgets/centered_column.h"
#include "ui/widgets/qr_view.h"

#include <QLabel>
#include <QVBoxLayout>

#include <cstdio>

namespace tavlik {

namespace {

// Gives an e-mail only when a document is loaded and its account e-mail is present and non-empty;
// otherwise nullopt, which the PDF and the QR link receive.
std::optional<QString> accountEmailOf(const AppModel &model)
{
    const VaultDocument *doc = model.doc();
    if (!doc || !doc->accountEmail || doc->accountEmail->isEmpty())
        return std::nullopt;
    return doc->accountEmail;
}

} // namespace

RecoveryKitScreen::RecoveryKitScreen(AppScope &scope, QString recoveryKey, QWidget *parent)
    : Screen(scope, parent),
      key_(std::move(recoveryKey))
{
    build();
    // The vault's own kit, unconfirmed from the moment it shows until the
    // button says otherwise (a new kit never confirmed changes nothing).
    model().setKitUnconfirmed(true);
}

RecoveryKitScreen::RecoveryKitScreen(AppScope &scope, PreparedKit kit, QWidget *parent)
    : Screen(scope, parent),
      key_(kit.recoveryKey()),
      pending_(std::move(kit))
{
    build();
}

void RecoveryKitScreen::build()
{
    brand_ = brandMark(56);
    keyBox_ = new QFrame(this);
    // The key is split at each '-' into the groups that are shown.
    groups_ = new KeyGroups(key_.split(u'-'), keyBox_);
    print_ = new Button(scope(), {}, looks::outlinedButton, this);
    confirm_ = new Button(scope(), {}, looks::filledButton, this);
    auto *body = new CenteredColumn(520, this);
    QVBoxLayout *column = body->column();
    column->addWidget(brand_, 0, Qt::AlignHCenter);
    column->addWidget(label([this] { return l10n().recoveryKitTitle(); },
                            [this] { return archivo(28, 800, 125).withColor(tokens().text); }, Qt::AlignCenter));
    column->addWidget(label([this] { return l10n().recoveryKitIntro(); }, [this] { return theme().text.bodyMedium; },
                            Qt::AlignCenter));

    keyBox_->setObjectName(QStringLiteral("keyBox"));
    keyBox_->setAttribute(Qt::WA_StyledBackground);
    auto *boxLayout = new QVBoxLayout(keyBox_);
    boxLayout->setContentsMargins(18, 18, 18, 18);
    boxLayout->addWidget(groups_);
    column->addWidget(keyBox_);
    column->addWidget(label([this] { return l10n().recoveryKitCopyHint(); }, [this] { return theme().text.bodySmall; },
                            Qt::AlignCenter));

    auto *qrBox = new QFrame(this);
    qrBox->setObjectName(QStringLiteral("qrBox"));
    qrBox->setAttribute(Qt::WA_StyledBackground);
    qrBox_ = qrBox;
    qr_ = new QrView(qrLink(), 168, qrBox);
    auto *qrLayout = new QVBoxLayout(qrBox);
    qrLayout->setContentsMargins(10, 10, 10, 10);
    qrLayout->addWidget(qr_);
    column->addWidget(qrBox, 0, Qt::AlignHCenter);
    column->addWidget(label([this] { return l10n().recoveryKitQrHint(); },
                            [this] { return theme().text.bodySmall.withSize(12); }, Qt::AlignCenter));
    column->addSpacing(8);
    print_->setIconName(QStringLiteral("print"));
    confirm_->setIconName(QStringLiteral("check"));
    bindText(print_, [this] { return l10n().recoveryKitPrint(); });
    bindText(confirm_, [this] { return l10n().recoveryKitConfirm(); });
    column->addWidget(print_);
    column->addWidget(confirm_);

    setContent(body);

    // Each click starts a coroutine that runs on its own; the guarded pointer lets it stop if the
    // screen goes.
    connect(print_, &QPushButton::clicked, this, [this] { offerKit(this); });
    connect(confirm_, &QPushButton::clicked, this, [this] { confirmKit(this); });
    refresh();
}

// The key string is zeroed when the screen goes.
RecoveryKitScreen::~RecoveryKitScreen() { zeroString(&key_); }

// The key first: no single key press may dismiss a key shown only once.
void RecoveryKitScreen::shown() { groups_->setFocus(); }

QStringList RecoveryKitScreen::groups() const { return groups_->groups(); }

// The QR link carries the account e-mail when there is one, together with the key.
QString RecoveryKitScreen::qrLink() const { return recoveryLink(accountEmailOf(model()), key_); }

QCoro::Task<> RecoveryKitScreen::offerKit(QPointer<RecoveryKitScreen> self)
{
    AppScope &scope = self->scope();
    QCoro::Task<QByteArray> building =
        buildRecoveryKitPdf(accountEmailOf(scope.model()), self->key_, paperTexts(scope.l10n()));
    const QByteArray pdf = co_await building;
    // Building the PDF can outlast the screen, and nothing is offered if the screen went.
    if (!self)
        co_return;
    QCoro::Task<bool> offering =
        offerPdf(scope, QPointer<QWidget>(self.data()), pdf, QString::fromLatin1(kRecoveryKitFileName));
    const bool delivered = co_await offering;
    // A kit printed or saved is in the person's hands: it becomes the vault's.
    if (delivered && self && self->pending_) {
        QCoro::Task<bool> committing = commitPending(self);
        co_await committing;
    }
}

QCoro::Task<bool> RecoveryKitScreen::commitPending(QPointer<RecoveryKitScreen> self)
{
    AppScope &scope = self->scope();
    // pending_ is emptied before the first wait, so offerKit and confirmKit find no kit left to
    // commit a second time.
    PreparedKit kit = std::move(*self->pending_);
    self->pending_.reset();
    // Nobody confirms while the kit is being saved.
    self->commit_ = Commit::inFlight;
    self->confirm_->setBusy(true);
    bool saved = false;
    try {
        QCoro::Task<> committing = scope.model().commitRecoveryKit(std::move(kit));
        co_await committing;
        saved = true;
    } catch (const std::exception &error) {
        // The failure is written to stderr and shown on the message bar, and saved stays false.
        std::fprintf(stderr, "tavlik: the new recovery kit could not be saved: %s\n", qPrintable(describeError(error)));
        scope.showMessage(errorText(scope.l10n(), error));
    }
    // The state and button are touched only if the screen survived the save.
    if (self) {
        self->commit_ = saved ? Commit::done : Commit::failed;
        self->confirm_->setBusy(false);
    }
    co_return saved;
}

QCoro::Task<> RecoveryKitScreen::confirmKit(QPointer<RecoveryKitScreen> self)
{
    if (!self || self->commit_ == Commit::inFlight)
        co_return;
    // Confirm first commits a kit that is still pending; if the screen went during that, nothing
    // more happens.
    if (self->pending_) {
        QCoro::Task<bool> committing = commitPending(self);
        co_await committing;
        if (!self)
            co_return;
    }
    // A kit that could not be saved is no kit: the old one stays, and so
    // does the offer of a new one.
    if (self->commit_ != Commit::failed)
        self->model().setKitUnconfirmed(false);
    // Example: a save that threw leaves commit_ failed, so the unconfirmed flag keeps its value,
    // yet the stack still returns to the root. For a key built with the vault, commit_ stays none
    // and the flag is cleared.
    if (PageStack *pages = self->scope().pages())
        pages->popToRoot();
}

void RecoveryKitScreen::refresh()
{
    Screen::refresh();
    keyBox_->setStyleSheet(
        QStringLiteral("QFrame#keyBox { background: %1; border: 1px solid %2; border-radius: 12px; }")
            .arg(tokens().surface.name(), tokens().border.name()));
    // Colours and accessible texts are set on every refresh so a theme or language change reaches
    // the key groups; the description is the groups joined by spaces.
    groups_->setColors(tokens().text, tokens().accent);
    groups_->setAccessibleName(l10n().recoveryKitTitle());
    groups_->setAccessibleDescription(groups_->groups().join(u' '));
    // White under the code in both themes, with the border that sets it off
    // from a light window.
    qrBox_->setStyleSheet(
        QStringLiteral("QFrame#qrBox { background: #ffffff; border: 1px solid %1; border-radius: 10px; }")
            .arg(tokens().border.name()));
    qr_->setAccessibleName(l10n().recoveryKitQrHint());
}

} // namespace tavlik
