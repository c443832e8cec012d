/*
 * Builds the tray icon and its three-action menu in the constructor, then keeps the labels in step
 * with the scope's language signal and the lock action's enabled state in step with the model's
 * changed signal. The menu belongs to this object, not to the icon, so the destructor deletes the
 * icon first. The window is held through a guarded pointer, so once it is destroyed, showing it
 * does nothing.
 */
#include "main/app_tray.h"

#include "core/app_model/app_model.h"
#include "ui/app_scope/app_scope.h"
#include "ui/theme/brand_mark.h"

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWidget>

namespace tavlik {

AppTray::AppTray(AppScope &scope, QWidget &window, std::function<void()> quit, QObject *parent)
    : QObject(parent),
      scope_(scope),
      window_(&window),
      menu_(std::make_unique<QMenu>())
{
    open_ = menu_->addAction(QString(), this, &AppTray::showWindow);
    open_->setObjectName(QStringLiteral("open"));
    // This repeats refresh()'s rule, so a lock request that reaches here while the vault is not
    // unlocked does nothing.
    lock_ = menu_->addAction(QString(), this, [this] {
        if (scope_.model().state() == VaultState::unlocked)
            scope_.model().lock();
    });
    lock_->setObjectName(QStringLiteral("lock"));
    menu_->addSeparator();
    quit_ = menu_->addAction(QString(), this, std::move(quit));
    quit_->setObjectName(QStringLiteral("quit"));

    icon_ = new QSystemTrayIcon(QIcon::fromTheme(QStringLiteral("tavlik"), brandMarkIcon()), this);
    icon_->setToolTip(QStringLiteral("Tavlik"));
    icon_->setContextMenu(menu_.get());
    // Only a single click or a double click restores the window; other activation reasons are left
    // alone here.
    connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            showWindow();
    });
    connect(&scope_, &AppScope::languageChanged, this, &AppTray::relabel);
    connect(&scope_.model(), &AppModel::changed, this, &AppTray::refresh);
    // Both are called once here because the signals fire only on later changes, so the actions
    // start out with text and the right enabled state.
    relabel();
    refresh();
    icon_->show();
}

AppTray::~AppTray()
{
    delete icon_; // before the menu it shows
}

void AppTray::showWindow()
{
    if (!window_)
        return;
    window_->showNormal();
    window_->raise();
    window_->activateWindow();
}

void AppTray::relabel()
{
    const AppLocalizations &l10n = scope_.l10n();
    open_->setText(l10n.trayOpen());
    lock_->setText(l10n.lockNow());
    quit_->setText(l10n.trayQuit());
}

void AppTray::refresh() { lock_->setEnabled(scope_.model().state() == VaultState::unlocked); }

} // namespace tavlik
