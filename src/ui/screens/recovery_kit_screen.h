#pragma once

#include "core/app_model/app_model.h"
#include "ui/screens/screen.h"

#include <optional>

class QFrame;

namespace tavlik {

class BrandMark;
class Button;
class KeyGroups;
class QrView;

// The recovery key in groups with its QR code, shown once after it was made,
// with a printable kit. Until its confirm button is pressed the kit counts as
// unconfirmed (AppModel::kitUnconfirmed), so a lock or a quit that closes the
// screen first leads to the offer of a new kit after the next unlock.
class RecoveryKitScreen : public Screen {
    Q_OBJECT
public:
    // A kit that is the vault's already (made with the vault).
    RecoveryKitScreen(AppScope &scope, QString recoveryKey, QWidget *parent = nullptr);
    // A new kit, made the vault's once delivered: printed, saved or confirmed.
    RecoveryKitScreen(AppScope &scope, PreparedKit kit, QWidget *parent = nullptr);
    ~RecoveryKitScreen() override;

    // The key is a secret: the page goes when the vault locks.
    bool showsVaultContents() const override { return true; }
    void shown() override;

    QStringList groups() const;
    KeyGroups *keyGroups() const { return groups_; }
    // True while a new kit waits to become the vault's.
    bool committing() const { return pending_.has_value(); }
    QString qrLink() const;
    QrView *qrView() const { return qr_; }
    Button *printButton() const { return print_; }
    Button *confirmButton() const { return confirm_; }

protected:
    void refresh() override;

private:
    void build();
    static QCoro::Task<> offerKit(QPointer<RecoveryKitScreen> self);
    static QCoro::Task<> confirmKit(QPointer<RecoveryKitScreen> self);
    // Makes a prepared kit the vault's; false (with a message) when it fails.
    static QCoro::Task<bool> commitPending(QPointer<RecoveryKitScreen> self);

    QString key_;
    std::optional<PreparedKit> pending_;
    // Where the new kit stands: a failed save leaves the offer of a new kit.
    enum class Commit { none, inFlight, done, failed } commit_ = Commit::none;
    BrandMark *brand_ = nullptr;
    QFrame *keyBox_ = nullptr;
    KeyGroups *groups_ = nullptr;
    QrView *qr_ = nullptr;
    QFrame *qrBox_ = nullptr;
    Button *print_ = nullptr;
    Button *confirm_ = nullptr;
};

} // namespace tavlik
