/*
 * Runs the two export flows and the passphrase dialog that the encrypted one needs. exportTvk asks
 * for a new passphrase through NewPassphraseDialog::ask, seals every item with TvkFile::write,
 * then saves the bytes through the scope's document output. exportPaperVault asks whether a new
 * kit comes along and prepares one if so. It then builds and offers the PDF, and commits the kit
 * to the model only once the PDF was delivered. Both flows hold the host as a QPointer and check
 * it again after waits, since the window may close while a dialog or task is pending. Failures
 * caught around an await are kept as an exception_ptr and said after the handler, and the
 * passphrase, key copy and PDF bytes are zeroed once they are no longer needed.
 */
#include "ui/screens/export_flows.h"

#include "core/crypto/bytes.h"
#include "core/detached_task.h"
#include "core/export/paper_pdf.h"
#include "core/export/tvk_file.h"
#include "l10n/texts.h"
#include "ui/app_scope/app_scope.h"
#include "ui/app_scope/platform_services.h"
#include "ui/screens/new_kit.h"
#include "ui/screens/offer_pdf.h"
#include "ui/widgets/button.h"
#include "ui/widgets/password_field.h"

#include <QBoxLayout>
#include <QDateTime>
#include <QLabel>

namespace tavlik {

namespace {

// Result code the passphrase dialog finishes with when a passphrase was given; cancel finishes
// with 0, so ask takes the answer only on this code.
constexpr int kGiven = 1;

// These values are the Overlay result codes of askPaperKit's two choice buttons; 0 is left for
// cancel, so it maps to no choice.
enum PaperChoice { withoutKit = 1, withKit = 2 };

// Builds "<generic error> (<description>)" for the message bar.
QString failureText(const AppLocalizations &l10n, const std::exception &error)
{
    return QStringLiteral("%1 (%2)").arg(l10n.errorGeneric(), describeError(error));
}

// A failure kept across a wait (no co_await in a catch handler), said on the
// message bar.
void showFailure(AppScope &scope, const std::exception_ptr &failure)
{
    // Rethrowing is how the std::exception inside the pointer is reached; a failure not derived
    // from std::exception is not caught here.
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &error) {
        scope.showMessage(failureText(scope.l10n(), error));
    }
}

} // namespace

// Children go into the overlay's panel. Every edit, language change and theme change runs check().
// Enter in the confirmation and the Export button both go to confirm(), and Cancel finishes with
// 0.
NewPassphraseDialog::NewPassphraseDialog(AppScope &scope, QWidget *host)
    : Overlay(scope, host, Placement::centre),
      passphrase_(new PasswordField(scope, scope.l10n().exportPassphrase(), 16, panel())),
      confirm_(new PasswordField(scope, scope.l10n().createMasterConfirm(), 16, panel())),
      error_(new QLabel(panel())),
      cancel_(new Button(scope, {}, looks::textButton, panel())),
      export_(new Button(scope, {}, looks::filledButton, panel()))
{
    setObjectName(QStringLiteral("newPassphraseDialog"));
    QLabel *title = dialogTitle([&scope] { return scope.l10n().exportTitle(); });
    QLabel *intro = dialogBody([&scope] { return scope.l10n().exportIntro(); });
    bindText(cancel_, [&scope] { return scope.l10n().cancel(); });
    bindText(export_, [&scope] { return scope.l10n().exportAction(); });
    error_->setWordWrap(true);
    auto *fields = new QWidget(panel());
    auto *fieldColumn = new QVBoxLayout(fields);
    fieldColumn->setContentsMargins(0, 0, 0, 0);
    fieldColumn->setSpacing(10);
    fieldColumn->addWidget(passphrase_);
    fieldColumn->addWidget(confirm_);
    fieldColumn->addWidget(error_);
    layOutQuestion(title, intro, fields, cancel_, export_);

    connect(passphrase_, &QLineEdit::textChanged, this, &NewPassphraseDialog::check);
    connect(confirm_, &QLineEdit::textChanged, this, &NewPassphraseDialog::check);
    connect(confirm_, &QLineEdit::returnPressed, this, &NewPassphraseDialog::confirm);
    connect(export_, &QPushButton::clicked, this, &NewPassphraseDialog::confirm);
    connect(cancel_, &QPushButton::clicked, this, [this] { finish(0); });
    // The mismatch text and its danger colour are set only in check(), so a language or theme
    // change must run it again.
    connect(&scope, &AppScope::languageChanged, this, &NewPassphraseDialog::check);
    connect(&scope, &AppScope::themeChanged, this, &NewPassphraseDialog::check);
    // With both fields empty this leaves Export disabled and the error hidden.
    check();
}

// answer_ is already empty when ask took it through std::exchange; zeroing it here covers a dialog
// destroyed without being asked.
NewPassphraseDialog::~NewPassphraseDialog()
{
    passphrase_->wipe();
    confirm_->wipe();
    zeroString(&answer_);
}

// The mismatch shows only once the confirmation has text that differs, so typing the first field
// alone shows no error. Export needs at least kMinimumLength characters and equal fields. For
// example, "abcdefg" confirmed identically keeps Export disabled with no error, and "abcdefgh"
// against "abcdefgX" shows the mismatch and stays disabled.
void NewPassphraseDialog::check()
{
    const QString &passphrase = passphrase_->text();
    const QString &confirmation = confirm_->text();
    const bool mismatch = !confirmation.isEmpty() && confirmation != passphrase;
    error_->setVisible(mismatch);
    error_->setText(mismatch ? scope().l10n().createMasterMismatch() : QString());
    // The palette is reapplied on every check so that a theme change recolours the label.
    QPalette palette = error_->palette();
    palette.setColor(QPalette::WindowText, scope().tokens().danger);
    error_->setPalette(palette);
    export_->setEnabled(passphrase.size() >= kMinimumLength && confirmation == passphrase);
}

void NewPassphraseDialog::confirm()
{
    // Enter in the confirmation reaches confirm() even when Export is disabled; this guard applies
    // the same length and match rules.
    if (!export_->isEnabled())
        return;
    // The passphrase is copied out before both fields are wiped; the finished handler in ask then
    // takes this copy.
    answer_ = passphrase_->text();
    passphrase_->wipe();
    confirm_->wipe();
    finish(kGiven);
}

QCoro::Task<std::optional<QString>> NewPassphraseDialog::ask(AppScope &scope, QWidget *host)
{
    auto *dialog = new NewPassphraseDialog(scope, host);
    dialog->open(dialog->passphrase_);
    // The answer leaves the dialog before it goes (see PasswordPromptDialog).
    std::optional<QString> answer;
    // Connected before waiting so the answer is moved out when the dialog finishes; any result but
    // kGiven leaves answer empty, which ask returns as nothing.
    QObject::connect(dialog, &Overlay::finished, dialog, [dialog, &answer](int result) {
        if (result == kGiven)
            answer = std::exchange(dialog->answer_, QString());
    });
    QCoro::Task<int> waiting = dialog->result();
    co_await waiting;
    co_return answer;
}

QCoro::Task<> exportTvk(AppScope &scope, QPointer<QWidget> host)
{
    // The host may already be gone when the task starts.
    if (!host)
        co_return;
    QCoro::Task<std::optional<QString>> asking = NewPassphraseDialog::ask(scope, host.data());
    std::optional<QString> passphrase = co_await asking;
    // A passphrase given after the host closed is zeroed before leaving.
    if (!passphrase || !host) {
        if (passphrase)
            zeroString(&*passphrase);
        co_return;
    }
    QByteArray bytes;
    std::exception_ptr failure;
    try {
        // Every item is sealed with the passphrase; a failure is only recorded here so that the
        // passphrase is zeroed below before the failure is shown.
        QCoro::Task<QByteArray> writing = TvkFile::write(scope.model().everyItem(), *passphrase);
        bytes = co_await writing;
    } catch (...) {
        failure = std::current_exception();
    }
    // Reached on success and on failure alike.
    zeroString(&*passphrase);
    if (failure) {
        showFailure(scope, failure);
        co_return;
    }
    // The scope may offer no document output; then nothing is saved.
    DocumentOutput *documents = scope.documents();
    if (!host || !documents)
        co_return;
    try {
        // A false result from the save shows nothing; a thrown error shows the generic failure
        // text.
        QCoro::Task<bool> saving =
            documents->save(bytes, TvkFile::fileName(QDateTime::currentDateTime()), QStringLiteral("application/json"));
        if (co_await saving)
            scope.showMessage(scope.l10n().exportDone());
    } catch (const std::exception &error) {
        scope.showMessage(failureText(scope.l10n(), error));
    }
    zeroBytes(&bytes); // the export is sealed, but no copy lingers
}

namespace {

// "With a new kit?": nothing when cancelled or dismissed.
QCoro::Task<std::optional<PaperChoice>> askPaperKit(AppScope &scope, QWidget *host)
{
    // A plain centred overlay holding a title, a question and three buttons.
    auto *dialog = new Overlay(scope, host, Overlay::Placement::centre);
    dialog->setObjectName(QStringLiteral("paperKitQuestion"));
    auto *cancel = new Button(scope, {}, looks::textButton, dialog->panel());
    auto *without = new Button(scope, {}, looks::outlinedButton, dialog->panel());
    auto *with = new Button(scope, {}, looks::filledButton, dialog->panel());
    without->setObjectName(QStringLiteral("withoutKit"));
    with->setObjectName(QStringLiteral("withKit"));
    dialog->bindText(cancel, [&scope] { return scope.l10n().cancel(); });
    dialog->bindText(without, [&scope] { return scope.l10n().paperWithoutKit(); });
    dialog->bindText(with, [&scope] { return scope.l10n().paperWithKit(); });
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(without);
    buttons->addWidget(with);
    auto *column = new QVBoxLayout(dialog->panel());
    column->setContentsMargins(24, 24, 24, 20);
    column->setSpacing(14);
    column->addWidget(dialog->dialogTitle([&scope] { return scope.l10n().paperTitle(); }));
    column->addWidget(dialog->dialogBody([&scope] { return scope.l10n().paperKitQuestion(); }));
    column->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, dialog, [dialog] { dialog->finish(0); });
    QObject::connect(without, &QPushButton::clicked, dialog, [dialog] { dialog->finish(withoutKit); });
    QObject::connect(with, &QPushButton::clicked, dialog, [dialog] { dialog->finish(withKit); });
    dialog->open(without);
    QCoro::Task<int> waiting = dialog->result();
    const int choice = co_await waiting;
    // Any other result, such as 0 from Cancel or a dismissal, becomes nothing. For example,
    // finish(2) yields withKit and finish(0) yields nothing.
    if (choice != withoutKit && choice != withKit)
        co_return std::nullopt;
    co_return PaperChoice(choice);
}

} // namespace

QCoro::Task<> exportPaperVault(AppScope &scope, QPointer<QWidget> host)
{
    if (!host)
        co_return;
    QCoro::Task<std::optional<PaperChoice>> choosing = askPaperKit(scope, host.data());
    const std::optional<PaperChoice> choice = co_await choosing;
    if (!choice || !host)
        co_return;
    // A kit is prepared only when the person asked for one; nothing from askPreparedKit stops the
    // flow before any PDF is built.
    std::optional<PreparedKit> kit;
    if (*choice == withKit) {
        QCoro::Task<std::optional<PreparedKit>> preparing = askPreparedKit(scope, host);
        kit = co_await preparing;
        if (!kit)
            co_return;
    }
    AppModel &model = scope.model();
    // The recovery key printed on the paper, copied from the prepared kit; there is none without a
    // kit.
    std::optional<QString> key = kit ? std::optional<QString>(kit->recoveryKey()) : std::nullopt;
    // The account email appears only when the model has a document.
    const std::optional<QString> email = model.doc() ? model.doc()->accountEmail : std::nullopt;
    QByteArray pdf;
    std::exception_ptr failure;
    try {
        QCoro::Task<QByteArray> building = buildPaperVaultPdf(email, model.everyItem(), key, paperTexts(scope.l10n()));
        pdf = co_await building;
    } catch (...) {
        failure = std::current_exception();
    }
    key.reset(); // the kit holds the key; this copy goes before the kit does
    bool delivered = false;
    // The PDF is offered only when building it did not fail.
    if (!failure) {
        try {
            QCoro::Task<bool> offering = offerPdf(scope, host, pdf, QStringLiteral("tavlik-coffre-papier.pdf"));
            delivered = co_await offering;
        } catch (...) {
            failure = std::current_exception();
        }
    }
    zeroBytes(&pdf); // every secret in clear, and the copies that share it
    if (failure) {
        showFailure(scope, failure);
        co_return;
    }
    if (!kit || !delivered)
        co_return; // a kit nobody got never replaces the one that works
    try {
        // The kit moves into the model; the unconfirmed flag is cleared only after the commit
        // succeeds, so a failed commit leaves it as it was.
        QCoro::Task<> committing = model.commitRecoveryKit(std::move(*kit));
        co_await committing;
        model.setKitUnconfirmed(false);
    } catch (const std::exception &error) {
        // The paper in the person's hands holds a key the vault never took.
        scope.showMessage(QStringLiteral("%1 (%2)").arg(scope.l10n().paperKitNotSaved(), describeError(error)));
    }
}

} // namespace tavlik
