/*
 * Shows a centred overlay that asks for the master password and hands the typed text to a
 * coroutine caller. ask() builds the dialog, opens it with the field focused and waits on its
 * result. confirm() copies the field into answer_, wipes the field and finishes with kConfirmed,
 * while Cancel finishes with kCancelled. The finished handler moves answer_ out before the dialog
 * is deleted, and the destructor wipes the field and zeroes any answer left behind.
 */
#include "ui/widgets/password_prompt_dialog.h"

#include "core/crypto/bytes.h"
#include "ui/app_scope/app_scope.h"
#include "ui/widgets/button.h"
#include "ui/widgets/password_field.h"

#include <QLabel>

namespace tavlik {

namespace {
// Result codes passed to finish() and compared in ask(); only kConfirmed yields an answer.
constexpr int kConfirmed = 1;
constexpr int kCancelled = 0;
} // namespace

PasswordPromptDialog::PasswordPromptDialog(AppScope &scope, QWidget *host, Texts texts)
    : Overlay(scope, host, Placement::centre),
      texts_(std::move(texts)),
      field_(new PasswordField(scope, scope.l10n().masterPasswordHint(), 16, panel())),
      cancel_(new Button(scope, {}, looks::textButton, panel())),
      confirm_(new Button(scope, {}, looks::filledButton, panel()))
{
    QLabel *title = dialogTitle(texts_.title);
    QLabel *message = dialogBody(texts_.message);
    bindText(cancel_, [this] { return this->scope().l10n().cancel(); });
    bindText(confirm_, texts_.confirmLabel);
    // Only the field hint is re-read on a language change here; the title, message and button
    // texts come from their bound functions.
    connect(&scope, &AppScope::languageChanged, this,
            [this] { field_->setHint(this->scope().l10n().masterPasswordHint()); });

    layOutQuestion(title, message, field_, cancel_, confirm_);

    connect(field_, &QLineEdit::returnPressed, this, &PasswordPromptDialog::confirm);
    connect(confirm_, &QPushButton::clicked, this, &PasswordPromptDialog::confirm);
    connect(cancel_, &QPushButton::clicked, this, [this] { finish(kCancelled); });
}

PasswordPromptDialog::~PasswordPromptDialog()
{
    field_->wipe();
    zeroString(&answer_);
}

void PasswordPromptDialog::confirm()
{
    // With an empty field, Enter or the confirm button does nothing and the dialog stays open.
    if (field_->text().isEmpty())
        return;
    // The text is copied out before the field is wiped, so the field is already empty when
    // finish() runs.
    answer_ = field_->text();
    field_->wipe();
    finish(kConfirmed);
}

QCoro::Task<std::optional<QString>> PasswordPromptDialog::ask(AppScope &scope, QWidget *host, Texts texts)
{
    auto *dialog = new PasswordPromptDialog(scope, host, std::move(texts));
    dialog->open(dialog->field());
    QPointer<PasswordPromptDialog> alive(dialog);
    // The answer leaves the dialog before it can go: finish() only schedules
    // its deletion, and the signal reaches this frame first.
    std::optional<QString> answer;
    // The dialog is the context object, so this connection goes away with the dialog.
    QObject::connect(dialog, &Overlay::finished, dialog, [dialog, &answer](int result) {
        // std::exchange leaves answer_ empty, so the answer now lives only in this frame.
        if (result == kConfirmed)
            answer = std::exchange(dialog->answer_, QString());
    });
    // Any result other than kConfirmed leaves answer unset, and the caller gets std::nullopt.
    QCoro::Task<int> waiting = dialog->result();
    co_await waiting;
    co_return answer;
}

} // namespace tavlik
