#pragma once

#include "ui/screens/screen.h"

#include <optional>

class QLabel;
class QLineEdit;

namespace tavlik {

class Button;
class PasswordField;
class SettingsRow;

// "I already have an account" on a computer without a vault: the e-mail and
// the account's password, then the authenticator and e-mail code fields as
// the service asks for them (each press of "Sign in" starts again with what
// the fields hold). "Advanced" shows the sync service address, for people
// who run their own service. "Forgot password" opens the recovery.
class AdoptAccountScreen : public Screen {
    Q_OBJECT
public:
    explicit AdoptAccountScreen(AppScope &scope, QWidget *parent = nullptr);
    ~AdoptAccountScreen() override;
    void shown() override;

    QLineEdit *emailField() const { return email_; }
    PasswordField *passwordField() const { return password_; }
    QLineEdit *totpField() const { return totp_; }
    QLineEdit *emailCodeField() const { return emailCode_; }
    Button *loginButton() const { return login_; }
    Button *forgotButton() const { return forgot_; }
    Button *advancedButton() const { return advanced_; }
    SettingsRow *serverRow() const { return server_; }
    const std::optional<QString> &message() const { return message_; }
    bool totpShown() const { return totpShown_; }
    bool emailCodeShown() const { return emailCodeShown_; }
    bool busy() const { return busy_; }

    void login();

protected:
    void refresh() override;

private:
    struct Attempt {
        QString email;
        QString password;
        std::optional<QString> emailCode;
        std::optional<QString> totp;
    };
    static QCoro::Task<> adopt(QPointer<AdoptAccountScreen> self, AppModel *model, Attempt attempt);
    void failed(const std::exception &error);
    bool codeSentMessage() const;

    QLineEdit *email_;
    PasswordField *password_;
    QLabel *totpCaption_;
    QLineEdit *totp_;
    QLabel *emailCodeCaption_;
    QLineEdit *emailCode_;
    QLabel *messageLabel_;
    Button *login_;
    Button *forgot_;
    Button *advanced_;
    SettingsRow *server_;
    std::optional<QString> message_;
    bool busy_ = false;
    bool totpShown_ = false;
    bool emailCodeShown_ = false;
    bool advancedOpen_ = false;
};

} // namespace tavlik
