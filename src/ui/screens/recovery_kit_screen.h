#pragma once

#include "ui/screens/screen.h"

class QFrame;
class QPushButton;

namespace tavlik {

class BrandMark;
class BusyButton;
class KeyGroups;
class QrView;

// The recovery key in groups with its QR code, shown once after it was made,
// with a printable kit.
class RecoveryKitScreen : public Screen {
    Q_OBJECT
public:
    RecoveryKitScreen(AppScope &scope, QString recoveryKey, QWidget *parent = nullptr);
    ~RecoveryKitScreen() override;

    // The key is a secret: the page goes when the vault locks.
    bool showsVaultContents() const override { return true; }
    void shown() override;

    QStringList groups() const;
    QString qrLink() const;
    QrView *qrView() const { return qr_; }
    QPushButton *printButton() const { return print_; }
    QPushButton *confirmButton() const { return confirm_; }

protected:
    void refresh() override;

private:
    static QCoro::Task<> offerKit(QPointer<RecoveryKitScreen> self);

    QString key_;
    BrandMark *brand_;
    QFrame *keyBox_;
    KeyGroups *groups_;
    QrView *qr_;
    QPushButton *print_;
    QPushButton *confirm_;
};

} // namespace tavlik
