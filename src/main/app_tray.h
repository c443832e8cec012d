#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QAction;
class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace tavlik {

class AppScope;

// The app's icon in the desktop's system tray (made only where there is
// one): a click brings the window back; its menu opens the window, locks the
// vault and quits. Labels follow the language, "Lock" the vault's state.
class AppTray : public QObject {
    Q_OBJECT
public:
    // `quit` ends the app (the application's quit; tests count calls).
    AppTray(AppScope &scope, QWidget &window, std::function<void()> quit, QObject *parent = nullptr);
    ~AppTray() override;

    QMenu *menu() const { return menu_.get(); }
    QAction *openAction() const { return open_; }
    QAction *lockAction() const { return lock_; }
    QAction *quitAction() const { return quit_; }

    // Shows the window in front, restored if it was minimised or hidden.
    void showWindow();

private:
    void relabel();
    void refresh();

    AppScope &scope_;
    QPointer<QWidget> window_;
    std::unique_ptr<QMenu> menu_;
    QSystemTrayIcon *icon_ = nullptr;
    QAction *open_ = nullptr;
    QAction *lock_ = nullptr;
    QAction *quit_ = nullptr;
};

} // namespace tavlik
