/*
 * Signs an existing account in on this computer, then runs the sign-in as a coroutine that can
 * outlive the screen. login() copies the fields into an Attempt, sets busy_ and hands the Attempt
 * to adopt(). adopt() awaits the model, zeroes the Attempt's strings, and then either wipes the
 * fields and pops to the root or passes the failure to failed(). failed() turns the service's
 * error code into message_ and may reveal the authenticator or e-mail code field. refresh() then
 * sets each widget's visibility and enabled state from message_, busy_, totpShown_,
 * emailCodeShown_ and advancedOpen_.
 */
#include "ui/screens/adopt_account_screen.h"

#include "core/api/api_types.h"
#include "core/crypto/bytes.h"
#include "core/detached_task.h"
#include "ui/screens/recover_screen.h"
#include "ui/screens/server_address_dialog.h"
#include "ui/screens/settings_row.h"
#include "ui/theme/brand_mark.h"
#include "ui/theme/fonts.h"
#include "ui/widgets/button.h"
#include "ui/widgets/centered_column.h"
#include "ui/widgets/code_field.h"
#include "ui/widgets/password_field.h"
#include "ui/widgets/title_bar.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace tavlik {

// The captions, the message label and the server row start null and are created in the body, so
// refresh() returns early until server_ exists.
AdoptAccountScreen::AdoptAccountScreen(AppScope &scope, QWidget *parent)
    : Screen(scope, parent),
      email_(new QLineEdit(this)),
      password_(new PasswordField(scope, l10n().masterPasswordLabel(), 16, this)),
      totpCaption_(nullptr),
      totp_(new QLineEdit(this)),
      emailCodeCaption_(nullptr),
      emailCode_(new QLineEdit(this)),
      messageLabel_(nullptr),
      login_(new Button(scope, {}, looks::filledButton, this)),
      forgot_(new Button(scope, {}, looks::textButton, this)),
      advanced_(new Button(scope, {}, looks::textButton, this)),
      server_(nullptr)
{
    setObjectName(QStringLiteral("adoptAccountScreen"));
    auto *bar = new TitleBar(scope, {}, true, this);
    auto *body = new CenteredColumn(420, this);
    QVBoxLayout *column = body->column();
    column->setSpacing(10);
    column->addWidget(brandMark(64), 0, Qt::AlignHCenter);
    column->addWidget(label([this] { return l10n().welcomeRestore(); }, [this] { return theme().text.headlineMedium; },
                            Qt::AlignCenter));
    // Text and style are passed as functions rather than fixed values, so each caption reads its
    // wording and look again whenever the label is redrawn.
    const auto caption = [this](std::function<QString()> text) {
        return label(std::move(text), [this] { return labelSmallCaps(tokens()); });
    };
    column->addWidget(caption([this] { return l10n().emailLabel(); }));
    email_->setObjectName(QStringLiteral("adoptEmail"));
    email_->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    column->addWidget(email_);
    column->addWidget(caption([this] { return l10n().masterPasswordLabel(); }));
    column->addWidget(password_);
    totpCaption_ = caption([this] { return l10n().account2faCodeHint(); });
    column->addWidget(totpCaption_);
    totp_->setObjectName(QStringLiteral("adoptTotp"));
    makeCodeField(totp_);
    column->addWidget(totp_);
    emailCodeCaption_ = caption([this] { return l10n().accountLoginCodeTitle(); });
    column->addWidget(emailCodeCaption_);
    emailCode_->setObjectName(QStringLiteral("adoptEmailCode"));
    makeCodeField(emailCode_);
    column->addWidget(emailCode_);
    // The colour depends on the message itself: the "code sent" notice is muted, and every other
    // message uses the danger colour.
    messageLabel_ = label(
        [this] { return message_.value_or(QString()); },
        [this] { return theme().text.bodyMedium.withColor(codeSentMessage() ? tokens().textMuted : tokens().danger); });
    messageLabel_->setObjectName(QStringLiteral("adoptMessage"));
    column->addWidget(messageLabel_);
    bindText(login_, [this] { return l10n().accountLogin(); });
    column->addWidget(login_);
    bindText(forgot_, [this] { return l10n().forgotPassword(); });
    column->addWidget(forgot_, 0, Qt::AlignHCenter);

    // "Advanced": the sync service address (the settings' preference).
    advanced_->setObjectName(QStringLiteral("adoptAdvanced"));
    bindText(advanced_, [this] { return l10n().advanced(); });
    column->addWidget(advanced_, 0, Qt::AlignHCenter);
    server_ = new SettingsRow(
        scope, QStringLiteral("sync"), [this] { return l10n().settingsServer(); }, SettingsRow::Trailing::chevron,
        this);
    server_->setObjectName(QStringLiteral("adoptServer"));
    server_->setSubtitle([this] { return model().serverUrl(); });
    column->addWidget(server_);
    // Each click flips advancedOpen_, and refresh() shows or hides the server row to match; focus
    // moves to the row only when it opens.
    connect(advanced_, &QPushButton::clicked, this, [this] {
        advancedOpen_ = !advancedOpen_;
        refresh();
        if (advancedOpen_)
            server_->setFocus();
    });
    // The model tells of a new address; the row reads it again then.
    connect(server_, &QAbstractButton::clicked, this,
            [this] { startDetached(editServerAddress(this->scope(), this), "the sync service address"); });

    setContent(body, bar);
    // The tab chain lists every field, including the hidden code fields and server row, which Qt
    // skips while they are not visible.
    setTabOrder(email_, password_);
    setTabOrder(password_, totp_);
    setTabOrder(totp_, emailCode_);
    setTabOrder(emailCode_, login_);
    setTabOrder(login_, forgot_);
    setTabOrder(forgot_, advanced_);
    setTabOrder(advanced_, server_);
    setTabOrder(server_, bar);
    // Enter in any input field and the Sign in button all lead to login(), whose busy_ check turns
    // repeated triggers during a running sign-in into no-ops.
    connect(password_, &QLineEdit::returnPressed, this, &AdoptAccountScreen::login);
    connect(totp_, &QLineEdit::returnPressed, this, &AdoptAccountScreen::login);
    connect(emailCode_, &QLineEdit::returnPressed, this, &AdoptAccountScreen::login);
    connect(login_, &QPushButton::clicked, this, &AdoptAccountScreen::login);
    // The trimmed e-mail is passed on only when something was typed; a blank field gives the
    // recovery screen no address.
    connect(forgot_, &QPushButton::clicked, this, [this] {
        const QString email = email_->text().trimmed();
        this->scope().pages()->push(
            new RecoverScreen(this->scope(), email.isEmpty() ? std::nullopt : std::optional(email), std::nullopt));
    });
    // Both flags and advancedOpen_ start false, so this first refresh hides the code fields and
    // the server row.
    refresh();
}

// The fields are wiped whether or not a sign-in ever completed.
AdoptAccountScreen::~AdoptAccountScreen()
{
    password_->wipe();
    wipeCodeField(totp_);
    wipeCodeField(emailCode_);
}

void AdoptAccountScreen::shown() { email_->setFocus(); }

// True only while the e-mail code field is shown and the message equals the notice built from the
// current trimmed address. For example, if "a@x" becomes "b@x" after the notice, the texts no
// longer match and the label turns to the danger colour.
bool AdoptAccountScreen::codeSentMessage() const
{
    return emailCodeShown_ && message_ == l10n().accountLoginCodeBody(email_->text().trimmed());
}

void AdoptAccountScreen::login()
{
    if (busy_)
        return;
    busy_ = true;
    // The old message is cleared and the screen refreshed so that the busy state appears before
    // the sign-in starts.
    message_.reset();
    refresh();
    // The password as a copy of its own, so that wiping it reaches its bytes.
    const QString typed = password_->text();
    Attempt attempt{email_->text().trimmed(), QString(typed.constData(), typed.size()), std::nullopt, std::nullopt};
    // Once shown, the authenticator code is always sent, even when empty; the e-mail code is sent
    // only when non-empty.
    if (totpShown_)
        attempt.totp = totp_->text().trimmed();
    if (emailCodeShown_ && !emailCode_->text().trimmed().isEmpty())
        attempt.emailCode = emailCode_->text().trimmed();
    // login() returns while the adoption continues; its outcome is handled entirely inside
    // adopt().
    adopt(this, &model(), std::move(attempt));
}

// Static, with a QPointer, so the coroutine can keep running after the screen is destroyed; the
// Attempt is owned by the coroutine frame.
QCoro::Task<> AdoptAccountScreen::adopt(QPointer<AdoptAccountScreen> self, AppModel *model, Attempt attempt)
{
    // The failure is stored rather than handled inside the catch, so that the zeroing below runs
    // on both paths before any early return.
    std::exception_ptr failure;
    try {
        QCoro::Task<> adopting = model->adoptAccount(attempt.email, attempt.password, attempt.emailCode, attempt.totp);
        co_await adopting;
    } catch (...) {
        failure = std::current_exception();
    }
    // The copies are cleared on success, on failure, and when the screen has already gone.
    zeroString(&attempt.password);
    for (std::optional<QString> *code : {&attempt.emailCode, &attempt.totp})
        if (*code)
            zeroString(&**code);
    // If the screen was destroyed during the await, nothing is left to update; its destructor has
    // already wiped the fields.
    if (!self)
        co_return;
    self->busy_ = false;
    if (!failure) {
        self->password_->wipe();
        wipeCodeField(self->totp_);
        wipeCodeField(self->emailCode_);
        self->scope().pages()->popToRoot(); // the app root shows the unlocked vault
        co_return;
    }
    // Rethrowing sorts the failure by type: a std::exception goes to failed() for its code, and
    // anything else gets the generic text.
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &error) {
        self->failed(error);
    } catch (...) {
        self->message_ = self->l10n().errorGeneric();
    }
    // Shows the new message, re-enables the controls and reveals any code field that failed()
    // asked for.
    self->refresh();
}

// For a non-API error, the generic text is shown with the error's description in parentheses, as
// "generic text (description)".
void AdoptAccountScreen::failed(const std::exception &error)
{
    const auto *api = dynamic_cast<const ApiException *>(&error);
    if (!api) {
        message_ = QStringLiteral("%1 (%2)").arg(l10n().errorGeneric(), describeError(error));
        return;
    }
    const QString &code = api->code();
    // totpShown_ is never reset, so every later attempt includes the authenticator field's text.
    if (code == u"totp_required") {
        totpShown_ = true;
        message_ = l10n().totpRequired();
        totp_->setFocus();
    } else if (code == u"email_code_required") {
        emailCodeShown_ = true;
        message_ = l10n().accountLoginCodeBody(email_->text().trimmed());
        emailCode_->setFocus();
    } else if (code == u"invalid_code") {
        message_ = l10n().authInvalidCode();
    } else if (code == u"invalid_credentials") {
        message_ = l10n().authInvalidCredentials();
    } else if (code == u"offline") {
        message_ = l10n().errorOffline();
    } else if (code == u"too_many_attempts") {
        message_ = l10n().errorTooManyAttempts();
    } else {
        message_ = l10n().errorGeneric(); // "vault_missing" included
    }
}

void AdoptAccountScreen::refresh()
{
    Screen::refresh();
    if (!server_)
        return; // still being built
    // Fonts, placeholders and accessible names are applied again on each refresh rather than once.
    email_->setFont(textFont(15));
    email_->setPlaceholderText(l10n().emailLabel());
    email_->setAccessibleName(l10n().emailLabel());
    password_->setHint(l10n().masterPasswordLabel());
    // Both code fields share the one-time-code style at size 22.
    for (QLineEdit *code : {totp_, emailCode_})
        code->setFont(otpStyle(tokens()).withSize(22).font);
    totp_->setAccessibleName(l10n().account2faCodeHint());
    emailCode_->setAccessibleName(l10n().accountLoginCodeTitle());
    totpCaption_->setVisible(totpShown_);
    totp_->setVisible(totpShown_);
    emailCodeCaption_->setVisible(emailCodeShown_);
    emailCode_->setVisible(emailCodeShown_);
    messageLabel_->setVisible(message_.has_value());
    login_->setBusy(busy_);
    login_->setEnabled(!busy_);
    forgot_->setEnabled(!busy_);
    // The service cannot change under a sign-in that runs.
    advanced_->setEnabled(!busy_);
    server_->setEnabled(!busy_);
    // The Advanced button's icon shows "close" while the row is open and "settings" while it is
    // shut.
    advanced_->setIconName(advancedOpen_ ? QStringLiteral("close") : QStringLiteral("settings"));
    server_->setVisible(advancedOpen_);
    server_->refresh();
}

} // namespace tavlik
