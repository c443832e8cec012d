/*
 * Turns several D-Bus signals into one sessionLocked() signal. The parameterless constructor
 * delegates to the one taking explicit buses, using the user's session bus and the system bus.
 * Each source is subscribed independently, so a missing bus or session path drops only the sources
 * that depend on it. The slots filter their arguments, so only going to sleep, a screen saver
 * turning on, a Lock request or the session losing its seat emits; waking, unlocking and regaining
 * the seat emit nothing.
 */
#include "host/linux/session_lock_watcher.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>

#include <unistd.h>

namespace tavlik {

namespace {

constexpr char kLogin[] = "org.freedesktop.login1";

// This process's logind session, or an empty path.
QString ownSessionPath(QDBusConnection &system)
{
    QDBusMessage ask = QDBusMessage::createMethodCall(
        QLatin1StringView(kLogin), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("GetSessionByPID"));
    // logind's GetSessionByPID takes an unsigned 32-bit PID, so pid_t is converted here.
    ask << uint(::getpid());
    // Asked once at start, briefly: a missing logind must not hold the window.
    const QDBusReply<QDBusObjectPath> reply = system.call(ask, QDBus::Block, 500);
    // An error, a timeout or no session for this PID gives an empty path, which makes the
    // constructor skip the per-session signals.
    return reply.isValid() ? reply.value().path() : QString();
}

} // namespace

SessionLockWatcher::SessionLockWatcher(QObject *parent)
    : SessionLockWatcher(QDBusConnection::sessionBus(), QDBusConnection::systemBus(), parent)
{}

SessionLockWatcher::SessionLockWatcher(QDBusConnection session, QDBusConnection system, QObject *parent)
    : SessionLockEvents(parent)
{
    // Without a session bus the screen-saver signals are skipped, but the system-bus signals below
    // are still wired.
    if (session.isConnected()) {
        // Any sender: screen lockers own these names themselves.
        session.connect(QString(), QStringLiteral("/org/freedesktop/ScreenSaver"),
                        QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("ActiveChanged"), this,
                        SLOT(onScreenSaverActive(bool)));
        session.connect(QString(), QStringLiteral("/org/gnome/ScreenSaver"), QStringLiteral("org.gnome.ScreenSaver"),
                        QStringLiteral("ActiveChanged"), this, SLOT(onScreenSaverActive(bool)));
    }
    if (!system.isConnected())
        return;
    // Subscribed before the session lookup, so sleep still locks even when this process has no
    // logind session.
    system.connect(QLatin1StringView(kLogin), QStringLiteral("/org/freedesktop/login1"),
                   QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                   SLOT(onPrepareForSleep(bool)));
    const QString sessionPath = ownSessionPath(system);
    if (sessionPath.isEmpty())
        return;
    system.connect(QLatin1StringView(kLogin), sessionPath, QStringLiteral("org.freedesktop.login1.Session"),
                   QStringLiteral("Lock"), this, SLOT(onSessionLock()));
    // This catches PropertiesChanged for every interface on the session object;
    // onSessionProperties keeps only the Session interface.
    system.connect(QLatin1StringView(kLogin), sessionPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                   QStringLiteral("PropertiesChanged"), this,
                   SLOT(onSessionProperties(QString, QVariantMap, QStringList)));
}

void SessionLockWatcher::onPrepareForSleep(bool sleeping)
{
    // PrepareForSleep(false) on resume emits nothing.
    if (sleeping)
        emit sessionLocked();
}

void SessionLockWatcher::onScreenSaverActive(bool active)
{
    if (active)
        emit sessionLocked();
}

void SessionLockWatcher::onSessionLock() { emit sessionLocked(); }

// The invalidated list is ignored, so an Active property that is only invalidated, with no value
// sent, emits nothing.
void SessionLockWatcher::onSessionProperties(const QString &interface, const QVariantMap &changed, const QStringList &)
{
    const auto active = changed.constFind(QStringLiteral("Active"));
    // Emits only when "Active" is present and false; Active turning true, or a change without that
    // key, emits nothing.
    if (interface == u"org.freedesktop.login1.Session" && active != changed.cend() && !active->toBool())
        emit sessionLocked();
}

} // namespace tavlik
