/*
 * Lets a person choose the master password of a new vault and starts its creation. submit() checks
 * the password against its confirmation through NewPasswordInput::problem(). An empty result sets
 * busy_ and starts create() with a copy of the password; any other result becomes error_. create()
 * awaits the model. On success, created() replaces this screen with the recovery kit; on failure,
 * failed() shows a generic error. refresh() derives the error label, button busy state and field
 * enabling from error_ and busy_.
 */
#include "ui/screens/create_vault_screen.h"

#include "ui/screens/new_password_input.h"
#include "ui/screens/recovery_kit_screen.h"
#include "ui/screens/warning_box.h"
#include "ui/widgets/breach_badge.h"
#include "ui/widgets/button.h"
#include "ui/widgets/centered_column.h"
#include "ui/widgets/password_field.h"
#include "ui/widgets/strength_gauge.h"
#include "ui/widgets/title_bar.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tavlik {

// confirm_ and create_ are made without a parent; adding them to the layout later gives them one.
CreateVaultScreen::CreateVaultScreen(AppScope &scope, QWidget *parent)
    : Screen(scope, parent),
      password_(new NewPasswordInput(scope, l10n().createMasterLabel(), 16, this)),
      confirm_(new PasswordField(scope, l10n().createMasterConfirm())),
      errorLabel_(nullptr),
      create_(new Button(scope, l10n().createButton(), looks::filledButton))
{
    auto *bar = new TitleBar(
        scope, [this] { return l10n().createTitle(); }, true, this);
    auto *body = new CenteredColumn(440, this);
    QVBoxLayout *column = body->column();
    column->addWidget(
        label([this] { return l10n().createMasterLabel(); }, [this] { return labelSmallCaps(tokens()); }));
    column->addWidget(password_);
    column->addSpacing(4);
    column->addWidget(
        label([this] { return l10n().createMasterConfirm(); }, [this] { return labelSmallCaps(tokens()); }));
    column->addWidget(confirm_);
    column->addSpacing(4);
    column->addWidget(new WarningBox(
        scope, [this] { return l10n().createWarning(); }, this));
    errorLabel_ =
        label([this] { return error_; }, [this] { return theme().text.bodyMedium.withColor(tokens().danger); });
    column->addWidget(errorLabel_);
    column->addWidget(create_);

    setContent(body, bar);
    // Typing order: the password, its confirmation, the button, then back.
    setTabOrder(password_->field(), confirm_);
    setTabOrder(confirm_, create_);
    setTabOrder(create_, bar);
    connect(confirm_, &QLineEdit::returnPressed, this, &CreateVaultScreen::submit);
    connect(create_, &QPushButton::clicked, this, &CreateVaultScreen::submit);
    refresh();
}

PasswordField *CreateVaultScreen::passwordField() const { return password_->field(); }

StrengthGauge *CreateVaultScreen::gauge() const { return password_->gauge(); }

CreateVaultScreen::~CreateVaultScreen()
{
    password_->field()->wipe();
    confirm_->wipe();
}

void CreateVaultScreen::shown() { password_->field()->setFocus(); }

void CreateVaultScreen::submit()
{
    if (busy_)
        return;
    // For example, a confirmation that differs yields a non-empty error_, and only the refresh
    // below runs, showing it; nothing is started.
    const QString password = password_->field()->text();
    error_ = NewPasswordInput::problem(password, confirm_->text(), l10n());
    if (error_.isEmpty()) {
        busy_ = true;
        refresh();
        // busy_ stays true until failed() clears it; on success the screen is replaced instead.
        create(this, &model(), password);
        return;
    }
    refresh();
}

// The catch absorbs every failure, so the password copy is zeroed on both paths, even after the
// screen is gone.
QCoro::Task<> CreateVaultScreen::create(QPointer<CreateVaultScreen> self, AppModel *model, QString password)
{
    try {
        QCoro::Task<QString> creating = model->createVault(password);
        const QString recoveryKey = co_await creating;
        if (self)
            self->created(recoveryKey);
    } catch (...) {
        if (self)
            self->failed();
    }
    zeroString(&password);
}

// Puts the recovery kit with the new key in this screen's place; nothing happens when the scope
// has no page stack.
void CreateVaultScreen::created(const QString &recoveryKey)
{
    // The vault is open now: the root below already shows the home shell.
    if (PageStack *pages = scope().pages())
        pages->replaceTop(new RecoveryKitScreen(scope(), recoveryKey));
}

// Every creation failure shows the same generic text; the fields are enabled again and focus
// returns to the password.
void CreateVaultScreen::failed()
{
    busy_ = false;
    error_ = l10n().errorGeneric();
    refresh();
    password_->field()->setFocus();
}

// Label text and busy wording are set again on each refresh, and both password fields are disabled
// while busy_ holds.
void CreateVaultScreen::refresh()
{
    Screen::refresh();
    errorLabel_->setVisible(!error_.isEmpty());
    create_->setLabel(l10n().createButton());
    create_->setBusy(busy_, l10n().creatingVault());
    // What is being derived cannot change under the work.
    password_->field()->setEnabled(!busy_);
    confirm_->setEnabled(!busy_);
    password_->field()->setHint(l10n().createMasterLabel());
    confirm_->setHint(l10n().createMasterConfirm());
}

} // namespace tavlik
