/*
 * Declares the recovery screen. Accessors expose its fields and button, and submit starts a
 * recovery. A private static coroutine carries a Request through the model, while the screen keeps
 * error, busy and code-needed state for refresh to show.
 */
#pragma once

#include "ui/screens/screen.h"

#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace tavlik {

class Button;
class NewPasswordInput;
class PasswordField;

// A new master password with the recovery kit, locally or through the account.
class RecoverScreen : public Screen {
    Q_OBJECT
public:
    RecoverScreen(AppScope &scope, std::optional<QString> email, std::optional<QString> kit, QWidget *parent = nullptr);
    ~RecoverScreen() override;

    QLineEdit *emailField() const { return email_; }
    QPlainTextEdit *kitField() const { return kit_; }
    PasswordField *passwordField() const;
    PasswordField *confirmField() const { return confirm_; }
    QLineEdit *codeField() const { return code_; }
    Button *recoverButton() const { return recover_; }
    const QString &error() const { return error_; }
    bool emailShown() const;

    void submit();
    void shown() override;

protected:
    void refresh() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The values copied out of the fields at submit time and moved into the coroutine, so it reads
    // no widgets after suspending; email and code are absent when not sent.
    struct Request {
        std::optional<QString> email;
        QString newPassword;
        QString kit;
        std::optional<QString> code;
    };
    // Static and taking a QPointer so it can tell whether the screen was destroyed while it
    // waited.
    static QCoro::Task<> recover(QPointer<RecoverScreen> self, AppModel *model, Request request);
    void recovered();
    void failed(const QString &message, bool needsCode);

    // An e-mail given at construction; it is never an empty string.
    std::optional<QString> givenEmail_;
    QLineEdit *email_;
    QPlainTextEdit *kit_;
    NewPasswordInput *password_;
    PasswordField *confirm_;
    QLineEdit *code_;
    QLabel *codeCaption_;
    QLabel *emailCaption_;
    QLabel *errorLabel_;
    Button *recover_;
    // The refusal or failure message; empty when there is none.
    QString error_;
    bool busy_ = false;
    // Only ever turns from false to true, in failed.
    bool needsCode_ = false;
};

} // namespace tavlik
