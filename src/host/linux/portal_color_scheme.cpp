/*
 * Reads the desktop's colour-scheme preference from the settings portal once at construction, with
 * a blocking call capped at 500 ms. It then keeps preferred_ current from the portal's
 * SettingChanged signal and emits changed() on each matching update. The initial reply and every
 * signal both go through unwrap and fromPortalValue, so they map values the same way. Without a
 * session bus nothing is read or subscribed, and preferred_ stays empty.
 */
#include "host/linux/portal_color_scheme.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>

namespace tavlik {

namespace {

constexpr char kService[] = "org.freedesktop.portal.Desktop";
constexpr char kPath[] = "/org/freedesktop/portal/desktop";
constexpr char kInterface[] = "org.freedesktop.portal.Settings";
constexpr char kGroup[] = "org.freedesktop.appearance";
constexpr char kKey[] = "color-scheme";

// The portal wraps the value in one or two variants depending on its version.
uint unwrap(QVariant value)
{
    // Peels one variant layer per pass until the value is no longer a QDBusVariant; a value that
    // is not numeric then gives 0 from toUInt, which maps to no preference.
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value.toUInt();
}

} // namespace

PortalColorScheme::PortalColorScheme(QObject *parent) : ColorSchemeSource(parent)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage read = QDBusMessage::createMethodCall(QLatin1StringView(kService), QLatin1StringView(kPath),
                                                       QLatin1StringView(kInterface), QStringLiteral("Read"));
    read << QString::fromLatin1(kGroup) << QString::fromLatin1(kKey);
    // Asked once at start, briefly: a missing portal must not hold the window.
    const QDBusMessage reply = bus.call(read, QDBus::Block, 500);
    // An error reply, a timeout or an empty argument list leaves preferred_ empty.
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
        preferred_ = fromPortalValue(unwrap(reply.arguments().front()));
    // This subscription is made whether or not the read succeeded, so a portal that answers later
    // still updates the value.
    bus.connect(QLatin1StringView(kService), QLatin1StringView(kPath), QLatin1StringView(kInterface),
                QStringLiteral("SettingChanged"), this, SLOT(onSettingChanged(QString, QString, QDBusVariant)));
}

std::optional<Brightness> PortalColorScheme::fromPortalValue(uint value)
{
    // Every value other than 1 or 2, including 0, means no preference.
    switch (value) {
    case 1: return Brightness::dark;
    case 2: return Brightness::light;
    default: return std::nullopt;
    }
}

void PortalColorScheme::onSettingChanged(const QString &group, const QString &key, const QDBusVariant &value)
{
    // The signal reports every portal setting; other group or key pairs are dropped without
    // emitting.
    if (group != QLatin1StringView(kGroup) || key != QLatin1StringView(kKey))
        return;
    preferred_ = fromPortalValue(unwrap(value.variant()));
    // Emitted for each matching signal, even when the new value equals the old one.
    emit changed();
}

} // namespace tavlik
