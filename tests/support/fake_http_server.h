#pragma once

// A small HTTP/1.1 server on 127.0.0.1 and a free port for tests: records
// every request and answers through a handler, or never answers at all.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QTcpServer>
#include <QUrl>

#include <functional>

namespace tavlik::test {

struct HttpRequest {
    QByteArray method;
    QByteArray target;                     // path and query as sent
    QHash<QByteArray, QByteArray> headers; // lower-case names
    QByteArray body;
};

struct HttpResponse {
    int status = 200;
    QByteArray contentType = "text/plain";
    QByteArray body;
    bool silent = false;  // accept the request but never answer
    bool stalled = false; // send the head and half of the body, then nothing
    QList<std::pair<QByteArray, QByteArray>> headers;
};

class FakeHttpServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<HttpResponse(const HttpRequest &)>;

    explicit FakeHttpServer(Handler handler = {});
    void setHandler(Handler handler) { handler_ = std::move(handler); }

    QUrl url(const QString &path = {}) const;
    const QList<HttpRequest> &requests() const { return requests_; }
    void clearRequests() { requests_.clear(); }

private:
    void serve(QTcpSocket *socket);

    QTcpServer server_;
    Handler handler_;
    QList<HttpRequest> requests_;
};

} // namespace tavlik::test
