#include "host/linux/polkit_prompt.h"

#include <QCoroDBusPendingCall>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QFile>

#include <cstdio>
#include <unistd.h>

namespace tavlik {

namespace {

// polkit's subject: ("unix-process", {"pid": u, "start-time": t}).
struct PolkitSubject {
    QString kind;
    QVariantMap details;
};

QDBusArgument &operator<<(QDBusArgument &argument, const PolkitSubject &subject)
{
    argument.beginStructure();
    argument << subject.kind << subject.details;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, PolkitSubject &subject)
{
    argument.beginStructure();
    argument >> subject.kind >> subject.details;
    argument.endStructure();
    return argument;
}

// Field 22 of /proc/self/stat: the process start time in clock ticks.
quint64 processStartTime()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    // The command name (field 2) may hold spaces; count from after its ")".
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 19 ? fields[19].toULongLong() : 0;
}

} // namespace

} // namespace tavlik

Q_DECLARE_METATYPE(tavlik::PolkitSubject)

namespace tavlik {

QCoro::Task<bool> polkitAuthenticate(QString reason)
{
    Q_UNUSED(reason) // polkit shows the action's own message from its policy file
    qDBusRegisterMetaType<PolkitSubject>();
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        co_return false;

    PolkitSubject subject{QStringLiteral("unix-process"),
                          {{QStringLiteral("pid"), QVariant::fromValue(quint32(::getpid()))},
                           {QStringLiteral("start-time"), QVariant::fromValue(processStartTime())}}};
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.PolicyKit1"), QStringLiteral("/org/freedesktop/PolicyKit1/Authority"),
        QStringLiteral("org.freedesktop.PolicyKit1.Authority"), QStringLiteral("CheckAuthorization"));
    const quint32 allowUserInteraction = 1;
    call << QVariant::fromValue(subject) << QString::fromLatin1(kPolkitUnlockAction)
         << QVariant::fromValue(QMap<QString, QString>()) << allowUserInteraction << QString();

    // The user may take a while to answer the dialog.
    QDBusPendingCall pending = bus.asyncCall(call, 5 * 60 * 1000);
    co_await pending;
    const QDBusMessage reply = pending.reply();
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        std::fprintf(stderr, "tavlik: system authentication unavailable: %s\n", qPrintable(reply.errorMessage()));
        co_return false;
    }
    // (bba{ss}): is_authorized, is_challenge, details.
    const QDBusArgument result = reply.arguments().first().value<QDBusArgument>();
    bool authorized = false;
    result.beginStructure();
    result >> authorized;
    co_return authorized;
}

} // namespace tavlik
