#pragma once

#include "ui/widgets/overlay.h"

#include <optional>

class QLineEdit;
class QPushButton;

namespace tavlik {

// Confirms a destructive action by typing the item's name.
class NameConfirmDialog : public Overlay {
    Q_OBJECT
public:
    struct Texts {
        QString title;
        QString message;
        QString expectedName;
        QString confirmLabel;
    };

    NameConfirmDialog(AppScope &scope, QWidget *host, Texts texts);

    // true: confirmed; false: cancelled; nothing: dismissed (callers treat it
    // like cancel).
    static QCoro::Task<std::optional<bool>> ask(AppScope &scope, QWidget *host, Texts texts);

    QLineEdit *field() const { return field_; }
    QPushButton *confirmButton() const { return confirm_; }
    QPushButton *cancelButton() const { return cancel_; }

private:
    void refresh();

    Texts texts_;
    QLineEdit *field_;
    QPushButton *cancel_;
    QPushButton *confirm_;
};

} // namespace tavlik
