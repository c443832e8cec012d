/*
 * Decides whether this process runs or hands off to one already running. claim() first tries to
 * connect to a server at the socket path. If one answers, it writes one newline-terminated line,
 * either the link or empty, and returns false. Otherwise this process becomes the server: each
 * incoming connection delivers one line, which emits activationRequested() and, when not empty,
 * linkReceived(). With no socket path, claim() returns true and creates no server.
 */
#include "host/linux/single_instance.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace tavlik {

namespace {
// Upper bound on the bytes read from one connecting client.
constexpr qint64 kMaxMessage = 8192;
} // namespace

SingleInstance::SingleInstance(const QStringList &arguments, std::optional<QString> socketPath, QObject *parent)
    : DeepLinks(parent),
      link_(linkIn(arguments)),
      socketPath_(std::move(socketPath))
{}

SingleInstance::~SingleInstance() = default;

std::optional<QString> SingleInstance::defaultSocketPath()
{
    return socketPathIn(qEnvironmentVariable("XDG_RUNTIME_DIR"));
}

std::optional<QString> SingleInstance::socketPathIn(const QString &folder)
{
    // Every refusal prints its reason and yields no path, so the caller runs without a hand-over.
    const auto refuse = [&](const char *reason) -> std::optional<QString> {
        std::fprintf(stderr, "tavlik: %s; running without handing links to a running Tavlik\n", reason);
        return std::nullopt;
    };
    if (folder.isEmpty())
        return refuse("XDG_RUNTIME_DIR is not set");
    struct stat info {};
    // lstat rather than stat, so a symbolic link is examined itself and fails the S_ISDIR check.
    if (!QDir::isAbsolutePath(folder) || ::lstat(QFile::encodeName(folder).constData(), &info) != 0 ||
        !S_ISDIR(info.st_mode))
        return refuse("XDG_RUNTIME_DIR is not a directory");
    if (info.st_uid != ::getuid())
        return refuse("XDG_RUNTIME_DIR belongs to another user");
    // 077 selects the group and other permission bits: mode 0700 passes, 0750 is refused.
    if ((info.st_mode & 077) != 0)
        return refuse("XDG_RUNTIME_DIR is open to other users");
    // For example, uid 1000 in /run/user/1000 gives /run/user/1000/tavlik-1000.socket.
    return QDir(folder).filePath(QStringLiteral("tavlik-%1.socket").arg(::getuid()));
}

std::optional<QUrl> SingleInstance::linkIn(const QStringList &arguments)
{
    for (const QString &argument : arguments)
        if (argument.startsWith(QStringLiteral("tavlik:"), Qt::CaseInsensitive))
            return QUrl(argument);
    return std::nullopt;
}

bool SingleInstance::claim()
{
    if (!socketPath_)
        return true; // alone
    const QString &socketPath = *socketPath_;
    QLocalSocket other;
    other.connectToServer(socketPath);
    if (other.waitForConnected(1000)) {
        // With no link, an empty line is sent, so the server only raises its window.
        other.write((link_ ? link_->toString(QUrl::FullyEncoded).toUtf8() : QByteArray()) + '\n');
        other.waitForBytesWritten(1000);
        other.disconnectFromServer();
        return false;
    }
    // Reached when no server answered within one second; removing a leftover socket file lets
    // listen succeed.
    QLocalServer::removeServer(socketPath); // a stale socket of a crashed run
    server_ = new QLocalServer(this);
    // Limits connections to the same user.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(socketPath)) {
        std::fprintf(stderr, "tavlik: cannot listen on %s: %s\n", qPrintable(socketPath),
                     qPrintable(server_->errorString()));
        // A listen failure still returns true, so this process runs but receives no hand-overs.
        return true; // run anyway, alone
    }
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::onConnection);
    return true;
}

void SingleInstance::onConnection()
{
    while (QLocalSocket *socket = server_->nextPendingConnection()) {
        // Each client socket is freed once it disconnects.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // Waits for a whole line unless kMaxMessage bytes have already arrived, so a client
            // that never sends a newline cannot make the buffer grow without bound.
            if (!socket->canReadLine() && socket->bytesAvailable() < kMaxMessage)
                return;
            const QByteArray line = socket->readLine(kMaxMessage).trimmed();
            // Only one line is taken from each connection; the client is disconnected before the
            // signals are emitted.
            socket->disconnectFromServer();
            emit activationRequested();
            if (!line.isEmpty())
                emit linkReceived(QUrl(QString::fromUtf8(line)));
        });
    }
}

} // namespace tavlik
