#pragma once

#include "ui/screens/screen.h"

class QLabel;

namespace tavlik {

class BreachBadge;
class BusyButton;
class PasswordField;
class StrengthGauge;

// Choosing the master password of a new vault: strength and breach state as
// it is typed, the 60-bit rule, and the key derivation under way.
class CreateVaultScreen : public Screen {
    Q_OBJECT
public:
    static constexpr double kMinimumBits = 60;

    explicit CreateVaultScreen(AppScope &scope, QWidget *parent = nullptr);
    ~CreateVaultScreen() override;

    PasswordField *passwordField() const { return password_; }
    PasswordField *confirmField() const { return confirm_; }
    BusyButton *createButton() const { return create_; }
    StrengthGauge *gauge() const { return gauge_; }
    BreachBadge *breachBadge() const { return badge_; }
    const QString &error() const { return error_; }
    bool busy() const { return busy_; }

    void submit();
    void shown() override;

protected:
    void refresh() override;

private:
    static QCoro::Task<> create(QPointer<CreateVaultScreen> self, AppModel *model, QString password);
    void created(const QString &recoveryKey);
    void failed();

    PasswordField *password_;
    StrengthGauge *gauge_;
    BreachBadge *badge_;
    PasswordField *confirm_;
    QLabel *errorLabel_;
    BusyButton *create_;
    QString error_;
    bool busy_ = false;
};

} // namespace tavlik
