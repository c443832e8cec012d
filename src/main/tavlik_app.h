#pragma once

#include "core/app_model/app_model.h"
#include "core/app_model/qt_platform.h"
#include "core/vault/vault_lock.h"
#include "main/app_entry.h"
#include "ui/app_scope/app_scope.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <chrono>
#include <memory>
#include <optional>

namespace tavlik {

class AppTray;
class AppearanceFollower;
class MessageBar;
class PageStack;

// The root of the app: owns the vault file's store and lock, the timers, the
// app model and the scope every screen reads; shows the first screen that
// fits the vault state under the pushed pages; passes the window's and the
// application's lifecycle to the model; opens recovery links.
class TavlikApp : public QObject {
    Q_OBJECT
public:
    static constexpr int kThemeFadeMs = 200;

    TavlikApp(const QString &vaultFile, HostServices services, AppOptions options = {}, QObject *parent = nullptr);
    ~TavlikApp() override;

    QWidget *view() const { return view_; }
    AppModel &model() { return *model_; }
    AppScope &scope() { return *scope_; }
    PageStack &pages() { return *pages_; }
    MessageBar &messageBar() { return *messageBar_; }
    // How often a read-only app tries again to take the vault lock.
    static constexpr std::chrono::seconds kLockRetry{2};

    // Takes the vault lock, loads settings and the vault, then shows the first
    // screen. When another program holds the lock (the CLI writing), the vault
    // opens read-only rather than risk overwriting its changes, a notice says
    // so, and the app tries again every kLockRetry; once it has the lock it
    // reads the file again and writes from then on. Never waits.
    void start();
    // The read-only notice above the pages (hidden while the app writes).
    QWidget *readOnlyNotice() const { return readOnlyNotice_; }
    // The tray icon, made by start() where the desktop has a tray.
    AppTray *tray() const { return tray_; }

    // A "tavlik://recover?email=…&kit=…" link opens the recover screen on top
    // of whatever is shown; any other link is ignored.
    void handleLink(const QUrl &link);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Takes the vault lock when it is free now; false while another program
    // holds it or its file cannot be opened (reported when `reportErrors`).
    bool takeVaultLock(bool reportErrors);
    void retryVaultLock();
    // Runs once the lock is taken; the app may be gone when the model is done.
    static QCoro::Task<> becomeWriter(QPointer<TavlikApp> app);
    void onModelChanged();
    void showFirstScreen();
    void onApplicationState(Qt::ApplicationState state);
    // Lays a picture of the current look over the view and fades it out.
    void fadeFromCurrentLook();

    HostServices services_;
    std::function<void()> quit_;
    LocalStore store_;
    std::optional<VaultLock> lock_;
    QtScheduler qtScheduler_;
    const Clock &clock_;
    Scheduler &scheduler_;
    std::unique_ptr<AppModel> model_;
    std::unique_ptr<AppScope> scope_;
    QPointer<QWidget> view_;
    PageStack *pages_;
    MessageBar *messageBar_;
    QWidget *readOnlyNotice_ = nullptr;
    std::unique_ptr<TimerHandle> lockRetry_;
    AppearanceFollower *appearance_ = nullptr;
    AppTray *tray_ = nullptr;
    std::optional<VaultState> shownState_;
};

} // namespace tavlik
