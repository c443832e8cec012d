#pragma once

#include "ui/app_scope/platform_services.h"

#include <QDBusConnection>

namespace tavlik {

// The session's lock moments from D-Bus: logind's PrepareForSleep(true) on
// the system bus, the session's own Lock signal and its Active property
// turning false (another session took the seat), and ActiveChanged(true) of
// the screen savers on the session bus (freedesktop and GNOME). A bus that is
// not there is skipped: nothing locks by it.
class SessionLockWatcher final : public SessionLockEvents {
    Q_OBJECT
public:
    // On the user's session bus and the system bus.
    explicit SessionLockWatcher(QObject *parent = nullptr);
    // On the given buses (tests use private ones).
    SessionLockWatcher(QDBusConnection session, QDBusConnection system, QObject *parent = nullptr);

private slots:
    void onPrepareForSleep(bool sleeping);
    void onScreenSaverActive(bool active);
    void onSessionLock();
    void onSessionProperties(const QString &interface, const QVariantMap &changed, const QStringList &invalidated);
};

} // namespace tavlik
