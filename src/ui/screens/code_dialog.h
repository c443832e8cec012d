#pragma once

#include "ui/widgets/overlay.h"

#include <optional>

class QLabel;
class QLineEdit;

namespace tavlik {

class Button;

// Asks for a 6-digit code: a title, a text, one centred code field (digits
// only, at most 6, focused; Enter confirms), Cancel and the confirm button.
// The two-factor set-up form shows above the field the QR code of the
// otpauth address and the secret as selectable text.
class CodeDialog : public Overlay {
    Q_OBJECT
public:
    struct Texts {
        std::function<QString()> title;
        std::function<QString()> message;
        std::function<QString()> confirmLabel;
    };
    // What the set-up form shows of the new authenticator secret.
    struct TotpSetup {
        QString otpauthUrl; // no QR code when empty
        QString secret;
    };

    CodeDialog(AppScope &scope, QWidget *host, Texts texts, std::optional<TotpSetup> setup = std::nullopt);
    ~CodeDialog() override;

    // The field's text as typed (possibly empty), or nothing when cancelled
    // or dismissed.
    static QCoro::Task<std::optional<QString>> ask(AppScope &scope, QWidget *host, Texts texts,
                                                   std::optional<TotpSetup> setup = std::nullopt);

    QString title() const;
    QLineEdit *field() const { return field_; }
    Button *confirmButton() const { return confirm_; }
    Button *cancelButton() const { return cancel_; }

private:
    void confirm();

    std::function<QString()> title_;
    QLineEdit *field_;
    Button *cancel_;
    Button *confirm_;
    QLabel *secretLabel_ = nullptr;
    QString answer_;
    QString secret_;
};

} // namespace tavlik
