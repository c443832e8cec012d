#pragma once

#include "ui/screens/screen.h"

class QLabel;

namespace tavlik {

class BreachBadge;
class Button;
class NewPasswordInput;
class PasswordField;
class StrengthGauge;

// Choosing the master password of a new vault: strength and breach state as
// it is typed, the 60-bit rule, and the key derivation under way.
class CreateVaultScreen : public Screen {
    Q_OBJECT
public:
    explicit CreateVaultScreen(AppScope &scope, QWidget *parent = nullptr);
    ~CreateVaultScreen() override;

    PasswordField *passwordField() const;
    PasswordField *confirmField() const { return confirm_; }
    Button *createButton() const { return create_; }
    StrengthGauge *gauge() const;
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

    NewPasswordInput *password_;
    PasswordField *confirm_;
    QLabel *errorLabel_;
    Button *create_;
    QString error_;
    bool busy_ = false;
};

} // namespace tavlik
