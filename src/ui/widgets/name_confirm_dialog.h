#pragma once

#include "ui/widgets/overlay.h"

#include <optional>

class QLineEdit;

namespace tavlik {

class Button;

// Confirms a destructive action by typing the item's name.
class NameConfirmDialog : public Overlay {
    Q_OBJECT
public:
    // Read again when the language changes (the name is the item's own).
    struct Texts {
        std::function<QString()> title;
        std::function<QString()> message;
        QString expectedName;
        std::function<QString()> confirmLabel;
    };

    NameConfirmDialog(AppScope &scope, QWidget *host, Texts texts);

    // true: confirmed; false: cancelled; nothing: dismissed (callers treat it
    // like cancel).
    static QCoro::Task<std::optional<bool>> ask(AppScope &scope, QWidget *host, Texts texts);

    QLineEdit *field() const { return field_; }
    Button *confirmButton() const { return confirm_; }
    Button *cancelButton() const { return cancel_; }

private:
    void refresh();

    Texts texts_;
    QLineEdit *field_;
    Button *cancel_;
    Button *confirm_;
};

} // namespace tavlik
