#pragma once

#include "ui/widgets/overlay.h"

namespace tavlik {

class Button;
class NewPasswordInput;
class PasswordField;

// The change of the master password: the current one, the new one with its
// strength gauge, and its confirmation. Save refuses (with the message, and
// nothing sent) a confirmation that differs or a new password under the
// creation rule of 60 bits; otherwise the dialog stays open, busy, while the
// model changes the password, and says the outcome on the message bar: the
// wrong-password text only for a wrong current password, the failure's own
// text for anything else (offline, another device's change…). The fields
// are wiped when it goes.
class ChangeMasterDialog : public Overlay {
    Q_OBJECT
public:
    ChangeMasterDialog(AppScope &scope, QWidget *host);
    ~ChangeMasterDialog() override;

    // Opens the dialog over `host` and waits for its end.
    static QCoro::Task<> run(AppScope &scope, QWidget *host);

    PasswordField *currentField() const { return current_; }
    NewPasswordInput *newInput() const { return next_; }
    PasswordField *confirmField() const { return confirm_; }
    Button *saveButton() const { return save_; }
    Button *cancelButton() const { return cancel_; }

private:
    static QCoro::Task<> save(QPointer<ChangeMasterDialog> self);
    void wipeFields();

    PasswordField *current_;
    NewPasswordInput *next_;
    PasswordField *confirm_;
    Button *cancel_;
    Button *save_;
};

} // namespace tavlik
