#include "host/linux/single_instance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include <cstdio>
#include <unistd.h>

namespace tavlik {

namespace {
constexpr qint64 kMaxMessage = 8192;
} // namespace

SingleInstance::SingleInstance(const QStringList &arguments, QString socketPath, QObject *parent)
    : DeepLinks(parent), link_(linkIn(arguments)), socketPath_(std::move(socketPath)) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultSocketPath() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) folder = QDir::tempPath();
    return QDir(folder).filePath(QStringLiteral("tavlik-%1.socket").arg(::getuid()));
}

std::optional<QUrl> SingleInstance::linkIn(const QStringList &arguments) {
    for (const QString &argument : arguments)
        if (argument.startsWith(QStringLiteral("tavlik:"), Qt::CaseInsensitive)) return QUrl(argument);
    return std::nullopt;
}

bool SingleInstance::claim() {
    QLocalSocket other;
    other.connectToServer(socketPath_);
    if (other.waitForConnected(1000)) {
        other.write((link_ ? link_->toString(QUrl::FullyEncoded).toUtf8() : QByteArray()) + '\n');
        other.waitForBytesWritten(1000);
        other.disconnectFromServer();
        return false;
    }
    QLocalServer::removeServer(socketPath_); // a stale socket of a crashed run
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(socketPath_)) {
        std::fprintf(stderr, "tavlik: cannot listen on %s: %s\n", qPrintable(socketPath_),
                     qPrintable(server_->errorString()));
        return true; // run anyway, alone
    }
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::onConnection);
    return true;
}

void SingleInstance::onConnection() {
    while (QLocalSocket *socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine() && socket->bytesAvailable() < kMaxMessage) return;
            const QByteArray line = socket->readLine(kMaxMessage).trimmed();
            socket->disconnectFromServer();
            emit activationRequested();
            if (!line.isEmpty()) emit linkReceived(QUrl(QString::fromUtf8(line)));
        });
    }
}

} // namespace tavlik
