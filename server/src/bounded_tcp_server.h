#pragma once

// The listening socket under the HTTP server. Qt's HTTP server keeps a whole
// request in memory before its handler runs, so each connection is watched
// here: a head longer than 16 KiB, a body longer than the budget of its path
// (by Content-Length, and by the bytes that arrive), a chunked body, or a
// connection idle for too long is closed before it costs anything; the
// number of connections, in all and per address, is capped.

#include <QHash>
#include <QHostAddress>
#include <QSslConfiguration>
#include <QTcpServer>

#include <chrono>
#include <functional>
#include <optional>

namespace tavlik::server {

class BoundedTcpServer : public QTcpServer {
    Q_OBJECT
public:
    static constexpr qsizetype kMaxHead = 16 * 1024;
    // The body budget of a request by its path.
    using Budget = std::function<qint64(const QByteArray &path)>;

    struct Limits {
        int connections = 1024;
        int connectionsPerPeer = 64;
        qint64 largestRequest = 64ll * 1024 * 1024;
    };

    BoundedTcpServer(Budget budget, std::chrono::milliseconds idleTimeout, Limits limits, QObject *parent = nullptr);
    // Serves TLS with this certificate and key from now on. The handshake
    // counts as idle time like any other wait.
    void setTls(const QSslConfiguration &configuration);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    Budget budget_;
    std::chrono::milliseconds idleTimeout_;
    Limits limits_;
    int open_ = 0;
    QHash<QHostAddress, int> perPeer_;
    std::optional<QSslConfiguration> tls_;
};

} // namespace tavlik::server
