#include "bounded_tcp_server.h"

#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <optional>

namespace tavlik::server {

namespace {

// Watches one connection, request after request. The HTTP server reads each
// chunk whole right after this guard has seen it, so every byte that
// arrives is counted here once.
class ConnectionGuard : public QObject {
public:
    ConnectionGuard(QTcpSocket *socket, const BoundedTcpServer::Budget &budget, std::chrono::milliseconds idle)
        : QObject(socket),
          socket_(socket),
          budget_(budget),
          idle_(new QTimer(this))
    {
        idle_->setSingleShot(true);
        idle_->setInterval(idle);
        connect(idle_, &QTimer::timeout, socket_, &QTcpSocket::abort);
        // Connected before the HTTP server's own handler: each chunk is seen
        // here first, while still unread.
        connect(socket_, &QTcpSocket::readyRead, this, &ConnectionGuard::onReadyRead);
        connect(socket_, &QTcpSocket::bytesWritten, idle_, qOverload<>(&QTimer::start));
        idle_->start();
    }

private:
    // Answers with `status` and ends the connection. The rest of a declared
    // body is read and dropped first (a client still sending would otherwise
    // see a reset instead of the answer); nothing of it is kept.
    void refuse(const QByteArray &status, qint64 stillToCome = 0)
    {
        socket_->write("HTTP/1.1 " + status +
                       "\r\nContent-Type: application/json\r\nConnection: close\r\n"
                       "Content-Length: 0\r\n\r\n");
        socket_->flush();
        refused_ = true;
        toDrop_ = stillToCome;
        drop();
    }

    void drop()
    {
        toDrop_ -= socket_->readAll().size();
        if (toDrop_ <= 0)
            socket_->disconnectFromHost();
    }

    void onReadyRead()
    {
        idle_->start();
        if (refused_) {
            drop();
            return;
        }
        QByteArray fresh = socket_->peek(socket_->bytesAvailable());
        while (!fresh.isEmpty() && !refused_) {
            if (bodyLeft_ > 0) {
                const qint64 taken = qMin(bodyLeft_, qint64(fresh.size()));
                bodyLeft_ -= taken;
                fresh.remove(0, taken);
                continue;
            }
            // A head, which may come in pieces.
            head_ += fresh;
            fresh.clear();
            qsizetype end = head_.indexOf("\r\n\r\n");
            qsizetype separator = 4;
            if (const qsizetype bare = head_.indexOf("\n\n"); bare >= 0 && (end < 0 || bare < end)) {
                end = bare;
                separator = 2;
            }
            if (end < 0) {
                if (head_.size() > BoundedTcpServer::kMaxHead)
                    refuse("431 Request Header Fields Too Large");
                return;
            }
            if (end > BoundedTcpServer::kMaxHead) {
                refuse("431 Request Header Fields Too Large");
                return;
            }
            const std::optional<qint64> length = bodyLength(head_.left(end));
            if (!length)
                return; // refused
            // What follows the head belongs to its body (and maybe the next
            // request, counted the same way).
            fresh = head_.mid(end + separator);
            head_.clear();
            bodyLeft_ = *length;
        }
    }

    // The declared body length, when the path allows it.
    std::optional<qint64> bodyLength(const QByteArray &head)
    {
        const QList<QByteArray> lines = head.split('\n');
        const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
        const QByteArray path = requestLine.size() >= 2 ? requestLine.at(1) : QByteArray();
        qint64 length = 0;
        for (const QByteArray &line : lines.mid(1)) {
            const qsizetype colon = line.indexOf(':');
            if (colon < 0)
                continue;
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "transfer-encoding") {
                refuse("411 Length Required");
                return std::nullopt;
            }
            if (name == "content-length") {
                bool ok = false;
                length = value.toLongLong(&ok);
                if (!ok || length < 0) {
                    refuse("400 Bad Request");
                    return std::nullopt;
                }
            }
        }
        if (length > budget_(path)) {
            refuse("413 Payload Too Large", head.size() + 4 + length);
            return std::nullopt;
        }
        return length;
    }

    QTcpSocket *socket_;
    const BoundedTcpServer::Budget &budget_;
    QTimer *idle_;
    QByteArray head_;     // the head so far
    qint64 bodyLeft_ = 0; // body bytes of the current request still to come
    bool refused_ = false;
    qint64 toDrop_ = 0;
};

} // namespace

BoundedTcpServer::BoundedTcpServer(Budget budget, std::chrono::milliseconds idleTimeout, Limits limits, QObject *parent)
    : QTcpServer(parent),
      budget_(std::move(budget)),
      idleTimeout_(idleTimeout),
      limits_(limits)
{}

void BoundedTcpServer::setTls(const QSslConfiguration &configuration) { tls_ = configuration; }

void BoundedTcpServer::incomingConnection(qintptr descriptor)
{
    QSslSocket *secure = tls_ ? new QSslSocket(this) : nullptr;
    QTcpSocket *socket = secure ? secure : new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    const QHostAddress peer = socket->peerAddress();
    if (open_ >= limits_.connections || perPeer_.value(peer) >= limits_.connectionsPerPeer) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    ++open_;
    ++perPeer_[peer];
    connect(socket, &QObject::destroyed, this, [this, peer] {
        --open_;
        if (--perPeer_[peer] <= 0)
            perPeer_.remove(peer);
    });
    // Whatever the HTTP server does with the connection (it may stop reading
    // after a malformed request), the socket never holds more than one
    // request of the largest kind.
    socket->setReadBufferSize(limits_.largestRequest + 2 * kMaxHead);
    new ConnectionGuard(socket, budget_, idleTimeout_);
    if (secure) {
        // The HTTP server reads only what the handshake decrypted; a
        // handshake that fails ends the connection.
        secure->setSslConfiguration(*tls_);
        connect(secure, &QSslSocket::sslErrors, secure, &QSslSocket::abort);
        connect(secure, &QSslSocket::errorOccurred, secure, [secure](QAbstractSocket::SocketError error) {
            if (error == QAbstractSocket::SslHandshakeFailedError)
                secure->abort();
        });
        secure->startServerEncryption();
    }
    addPendingConnection(socket);
}

} // namespace tavlik::server
