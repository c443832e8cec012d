#pragma once

// The listening socket under the HTTP server. Qt's HTTP server keeps a whole
// request in memory before its handler runs, so each connection is watched
// here: a head longer than 16 KiB, a body longer than the budget of its path
// (by Content-Length, and by the bytes that arrive), a chunked body, or a
// connection idle for too long is closed before it costs anything.

#include <QTcpServer>

#include <chrono>
#include <functional>

namespace tavlik::server {

class BoundedTcpServer : public QTcpServer {
    Q_OBJECT
public:
    static constexpr qsizetype kMaxHead = 16 * 1024;
    // The body budget of a request by its path.
    using Budget = std::function<qint64(const QByteArray &path)>;

    BoundedTcpServer(Budget budget, std::chrono::milliseconds idleTimeout, QObject *parent = nullptr);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    Budget budget_;
    std::chrono::milliseconds idleTimeout_;
};

} // namespace tavlik::server
