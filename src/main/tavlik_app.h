#pragma once

#include "core/app_model/app_model.h"
#include "core/app_model/qt_platform.h"
#include "core/vault/vault_lock.h"
#include "main/app_entry.h"

#include <QObject>

#include <memory>

class QLabel;
class QWidget;

namespace tavlik {

// Owns what lives as long as the window: the vault file's store, the timers,
// the app model, and the view that shows the model's state.
class TavlikApp : public QObject {
    Q_OBJECT
public:
    TavlikApp(const QString &vaultFile, HostServices services, QObject *parent = nullptr);
    ~TavlikApp() override;

    QWidget *view() const { return view_; }
    AppModel &model() { return *model_; }
    // Takes the vault lock, loads settings and the vault, then shows the first
    // screen. When another program keeps the lock (the CLI writing), the vault
    // opens read-only rather than risk overwriting its changes.
    void start();

private:
    void refresh();

    LocalStore store_;
    std::optional<VaultLock> lock_; // held for the life of the app
    QtScheduler scheduler_;
    std::unique_ptr<AppModel> model_;
    QWidget *view_;
    QLabel *status_;
};

} // namespace tavlik
