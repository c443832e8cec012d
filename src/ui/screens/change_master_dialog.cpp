/*
 * A centred overlay that changes the master password from three password fields. save() copies the
 * three texts and wipes the fields at once. It checks the new password and its confirmation; a
 * problem ends the dialog with nothing sent. Otherwise it awaits the model's change, zeroes its
 * copies, reports the outcome on the message bar and finishes. run() creates the dialog, focuses
 * the current-password field and waits for the result.
 */
#include "ui/screens/change_master_dialog.h"

#include "core/crypto/bytes.h"
#include "core/crypto/seal.h"
#include "l10n/error_texts.h"
#include "ui/app_scope/app_scope.h"
#include "ui/screens/new_password_input.h"
#include "ui/widgets/button.h"
#include "ui/widgets/password_field.h"

#include <QBoxLayout>
#include <QLabel>

namespace tavlik {

namespace {
// These result codes are passed to finish(); run() waits for the result but does not read it.
constexpr int kDone = 1;
constexpr int kStopped = 0;
} // namespace

ChangeMasterDialog::ChangeMasterDialog(AppScope &scope, QWidget *host)
    : Overlay(scope, host, Placement::centre),
      current_(new PasswordField(scope, scope.l10n().changeMasterCurrent(), 16, panel())),
      next_(new NewPasswordInput(scope, scope.l10n().newMasterPasswordLabel(), 16, panel())),
      confirm_(new PasswordField(scope, scope.l10n().createMasterConfirm(), 16, panel())),
      cancel_(new Button(scope, {}, looks::textButton, panel())),
      save_(new Button(scope, {}, looks::filledButton, panel()))
{
    setObjectName(QStringLiteral("changeMasterDialog"));
    QLabel *title = dialogTitle([&scope] { return scope.l10n().settingsChangeMaster(); });
    bindText(cancel_, [&scope] { return scope.l10n().cancel(); });
    bindText(save_, [&scope] { return scope.l10n().save(); });
    // The hints are plain strings set at construction, so they are set again on a language change;
    // the title and button texts are bound.
    connect(&scope, &AppScope::languageChanged, this, [this, &scope] {
        current_->setHint(scope.l10n().changeMasterCurrent());
        next_->field()->setHint(scope.l10n().newMasterPasswordLabel());
        confirm_->setHint(scope.l10n().createMasterConfirm());
    });

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel_);
    buttons->addWidget(save_);
    auto *column = new QVBoxLayout(panel());
    column->setContentsMargins(24, 24, 24, 20);
    column->setSpacing(14);
    column->addWidget(title);
    column->addWidget(current_);
    column->addWidget(next_);
    column->addWidget(confirm_);
    column->addLayout(buttons);

    connect(cancel_, &QPushButton::clicked, this, [this] { finish(kStopped); });
    // save() receives a QPointer because its await can outlast the dialog.
    connect(save_, &QPushButton::clicked, this, [this] { save(this); });
    connect(confirm_, &QLineEdit::returnPressed, this, [this] { save(this); });
}

ChangeMasterDialog::~ChangeMasterDialog() { wipeFields(); }

void ChangeMasterDialog::wipeFields()
{
    current_->wipe();
    next_->field()->wipe();
    confirm_->wipe();
}

QCoro::Task<> ChangeMasterDialog::save(QPointer<ChangeMasterDialog> self)
{
    // The busy check stops a second save, for example from Enter in the confirmation field, while
    // a change is running.
    if (!self || self->save_->busy())
        co_return;
    AppScope &scope = self->scope();
    // With an empty current password nothing happens: the dialog stays open and the fields keep
    // their text.
    if (self->current_->text().isEmpty())
        co_return;
    QString current = self->current_->text();
    QString next = self->next_->field()->text();
    QString confirmation = self->confirm_->text();
    // The copies are then the only holders of the texts, so wiping them
    // below really clears them.
    self->wipeFields();
    // problem() returns an empty string when the new password and its confirmation are acceptable.
    const QString problem = NewPasswordInput::problem(next, confirmation, scope.l10n());
    zeroString(&confirmation);
    if (!problem.isEmpty()) {
        // Nothing is sent: the message says why, and the person starts again.
        zeroString(&current);
        zeroString(&next);
        scope.showMessage(problem);
        self->finish(kStopped);
        co_return;
    }
    // While the change runs, Cancel is disabled and the busy Save button fails the check at the
    // top.
    self->save_->setBusy(true);
    self->cancel_->setEnabled(false);
    QString message = scope.l10n().changeMasterDone();
    // The message starts as the success text; a SealException replaces it with the wrong-password
    // text, and any other std::exception with its own text.
    try {
        QCoro::Task<> changing = scope.model().changeMasterPassword(current, next);
        co_await changing;
    } catch (const SealException &) {
        message = scope.l10n().unlockWrongPassword();
    } catch (const std::exception &error) {
        message = errorText(scope.l10n(), error);
    }
    zeroString(&current);
    zeroString(&next);
    scope.showMessage(message);
    // The outcome is shown through the scope even if the dialog is gone, but finish() is called
    // only while it still exists.
    if (self)
        self->finish(kDone);
}

QCoro::Task<> ChangeMasterDialog::run(AppScope &scope, QWidget *host)
{
    auto *dialog = new ChangeMasterDialog(scope, host);
    dialog->open(dialog->current_);
    QCoro::Task<int> waiting = dialog->result();
    co_await waiting;
}

} // namespace tavlik
