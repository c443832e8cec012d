#pragma once

#include "ui/widgets/overlay.h"

#include <QPointer>

#include <optional>

class QLabel;

namespace tavlik {

class Button;
class PasswordField;

// A new export passphrase: the passphrase and its confirmation; Export is
// enabled only for 8 characters or more, confirmed; a confirmation that
// differs says so under it. The fields are wiped when it goes.
class NewPassphraseDialog : public Overlay {
    Q_OBJECT
public:
    static constexpr int kMinimumLength = 8;

    NewPassphraseDialog(AppScope &scope, QWidget *host);
    ~NewPassphraseDialog() override;

    // The passphrase (the caller wipes it), or nothing when cancelled.
    static QCoro::Task<std::optional<QString>> ask(AppScope &scope, QWidget *host);

    PasswordField *passphraseField() const { return passphrase_; }
    PasswordField *confirmField() const { return confirm_; }
    QLabel *errorLabel() const { return error_; }
    Button *exportButton() const { return export_; }

private:
    void check();
    void confirm();

    PasswordField *passphrase_;
    PasswordField *confirm_;
    QLabel *error_;
    Button *cancel_;
    Button *export_;
    QString answer_;
};

// The encrypted export: a new passphrase, the .tvk of every item (the trash
// included), the save dialog, then "Vault exported.".
QCoro::Task<> exportTvk(AppScope &scope, QPointer<QWidget> host);

// The paper vault, with or without a new recovery kit. A new kit is only
// prepared first: it becomes the vault's once the PDF was printed or saved,
// so that cancelling leaves the old kit working and no kit nobody saw.
QCoro::Task<> exportPaperVault(AppScope &scope, QPointer<QWidget> host);

} // namespace tavlik
