#pragma once

#include "core/json.h"
#include "ui/screens/screen.h"

#include <exception>
#include <optional>

class QFrame;
class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace tavlik {

class Button;
class IconButton;
class PasswordField;
class Spinner;

// The account at the sync service, opened from the settings. Unlinked: the
// e-mail and the vault's master password, "Create an account" (with the
// e-mail code) and "Sign in" (with the codes the service asks for, each at
// most once). Linked: the account with its sync status, last sync and a
// sync button; "Sign in again" when the service ended the session; two-factor
// set-up and removal; the devices with "This device" and revoke; sign out.
class AccountScreen : public Screen {
    Q_OBJECT
public:
    explicit AccountScreen(AppScope &scope, QWidget *parent = nullptr);
    ~AccountScreen() override;
    bool showsVaultContents() const override { return true; }
    void shown() override;

    QLineEdit *emailField() const { return email_; }
    PasswordField *passwordField() const { return password_; }
    Button *createButton() const { return create_; }
    Button *loginButton() const { return login_; }
    Button *logoutButton() const { return logout_; }
    // "Enable" or "Disable", whichever is shown.
    Button *totpButton() const { return totpEnabled_ ? totpOff_ : totp_; }
    IconButton *syncButton() const { return sync_; }
    PasswordField *againField() const { return againPassword_; }
    Button *againButton() const { return again_; }
    const std::optional<QString> &message() const { return message_; }
    bool busy() const { return busy_; }
    bool totpEnabled() const { return totpEnabled_; }
    // The devices as received, none while not loaded.
    const std::optional<QList<Json>> &devices() const { return devices_; }
    // The revoke button of a device, by its "client_id".
    Button *revokeButton(const QString &clientId) const;
    QString statusText() const;

protected:
    void refresh() override;

private:
    static QCoro::Task<> registerFlow(QPointer<AccountScreen> self);
    static QCoro::Task<> loginFlow(QPointer<AccountScreen> self, bool again);
    // Signs in, asking each code the service asks for once; false when the
    // person cancelled a code. Throws the failure that ended it.
    static QCoro::Task<bool> loginWithChallenges(QPointer<AccountScreen> self, AppModel *model, QString email,
                                                 QString password);
    static QCoro::Task<std::optional<QString>> askCode(QPointer<AccountScreen> self, std::function<QString()> title,
                                                       std::function<QString()> text);
    static QCoro::Task<> refreshAccount(QPointer<AccountScreen> self);
    static QCoro::Task<> setupTotp(QPointer<AccountScreen> self);
    static QCoro::Task<> disableTotp(QPointer<AccountScreen> self);
    static QCoro::Task<> revoke(QPointer<AccountScreen> self, QString deviceId);
    static QCoro::Task<> logoutFlow(QPointer<AccountScreen> self);

    // The start and end of an account operation (`_run`): false when one
    // runs already; the end turns a failure into the message.
    bool begin();
    void end(const std::exception_ptr &failure);
    QString failureText(const std::exception_ptr &failure) const;
    void showApiFailure(const std::exception_ptr &failure);
    bool beginTotpChange();
    void endTotpChange(const std::exception_ptr &failure);
    void rebuildDevices();
    QFrame *card();

    QWidget *unlinked_;
    QWidget *linked_;
    QLineEdit *email_;
    PasswordField *password_;
    QLabel *unlinkedMessage_;
    Button *create_;
    Button *login_;
    QLabel *accountIcon_;
    QLabel *accountTitle_;
    QLabel *status_;
    QLabel *lastSync_;
    IconButton *sync_;
    QWidget *signedOut_;
    PasswordField *againPassword_;
    Button *again_;
    QLabel *shield_;
    Button *totp_;
    Button *totpOff_;
    QFrame *devicesCard_;
    QVBoxLayout *devicesRows_;
    Spinner *devicesSpinner_;
    QLabel *linkedMessage_;
    Button *logout_;
    bool busy_ = false;
    bool totpBusy_ = false; // a two-factor set-up or removal runs
    bool totpEnabled_ = false;
    bool refreshedOnce_ = false;
    std::optional<QString> message_;
    QString operationEmail_; // the address of the running operation, for its texts
    std::optional<QList<Json>> devices_;
    QString devicesLanguage_;
};

} // namespace tavlik
