#include "bounded_tcp_server.h"

#include <QTcpSocket>
#include <QTimer>

namespace tavlik::server {

namespace {

// Watches one connection, request after request.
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
        if (expected_ < 0) {
            const QByteArray head = socket_->peek(BoundedTcpServer::kMaxHead + 1);
            const qsizetype end = head.indexOf("\r\n\r\n");
            if (end < 0) {
                if (head.size() > BoundedTcpServer::kMaxHead)
                    refuse("431 Request Header Fields Too Large");
                return;
            }
            const QList<QByteArray> lines = head.left(end).split('\n');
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
                    return;
                }
                if (name == "content-length") {
                    bool ok = false;
                    length = value.toLongLong(&ok);
                    if (!ok || length < 0) {
                        refuse("400 Bad Request");
                        return;
                    }
                }
            }
            if (length > budget_(path)) {
                refuse("413 Payload Too Large", end + 4 + length);
                return;
            }
            expected_ = end + 4 + length;
            arrived_ = 0;
        }
        // The HTTP server reads every chunk whole after this handler.
        arrived_ += socket_->bytesAvailable();
        if (arrived_ >= expected_) {
            // This request is complete; what follows belongs to the next.
            const qint64 extra = arrived_ - expected_;
            expected_ = -1;
            if (extra > BoundedTcpServer::kMaxHead)
                refuse("400 Bad Request");
        }
    }

    QTcpSocket *socket_;
    const BoundedTcpServer::Budget &budget_;
    QTimer *idle_;
    qint64 expected_ = -1; // bytes of the current request (head and body), -1 before its head
    qint64 arrived_ = 0;
    bool refused_ = false;
    qint64 toDrop_ = 0;
};

} // namespace

BoundedTcpServer::BoundedTcpServer(Budget budget, std::chrono::milliseconds idleTimeout, QObject *parent)
    : QTcpServer(parent),
      budget_(std::move(budget)),
      idleTimeout_(idleTimeout)
{}

void BoundedTcpServer::incomingConnection(qintptr descriptor)
{
    auto *socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    new ConnectionGuard(socket, budget_, idleTimeout_);
    addPendingConnection(socket);
}

} // namespace tavlik::server
