#pragma once

#include "ui/widgets/overlay.h"

#include <optional>

namespace tavlik {

class Button;
class PasswordField;

// Asks for the master password before a sensitive step: a title, a message,
// one masked field (focused) and Cancel / the confirm button; Enter confirms.
// The field is wiped when the dialog goes, whatever the outcome.
class PasswordPromptDialog : public Overlay {
    Q_OBJECT
public:
    struct Texts {
        std::function<QString()> title;
        std::function<QString()> message;
        std::function<QString()> confirmLabel;
    };

    PasswordPromptDialog(AppScope &scope, QWidget *host, Texts texts);
    ~PasswordPromptDialog() override;

    // The typed text (the caller wipes it), or nothing when cancelled or
    // dismissed. An empty field does not confirm.
    static QCoro::Task<std::optional<QString>> ask(AppScope &scope, QWidget *host, Texts texts);

    PasswordField *field() const { return field_; }
    Button *confirmButton() const { return confirm_; }
    Button *cancelButton() const { return cancel_; }

private:
    void confirm();

    Texts texts_;
    PasswordField *field_;
    Button *cancel_;
    Button *confirm_;
    QString answer_;
};

} // namespace tavlik
