/*
 * Accepts loopback connections and, for each socket, gathers bytes until a whole request (head
 * plus Content-Length body) has arrived. It then records the request and writes the handler's
 * response. Partial bytes are kept in a dynamic property on the socket between readyRead calls.
 */
#include "support/fake_http_server.h"

#include <QTcpSocket>

namespace tavlik::test {

FakeHttpServer::FakeHttpServer(Handler handler) : handler_(std::move(handler))
{
    // Port 0 lets the system pick a free port, which url() reads back.
    if (!server_.listen(QHostAddress::LocalHost, 0))
        qFatal("fake HTTP server cannot listen");
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = server_.nextPendingConnection()) {
            // Parenting the socket ties its lifetime to the server object.
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
        }
    });
}

QUrl FakeHttpServer::url(const QString &path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path));
}

void FakeHttpServer::serve(QTcpSocket *socket)
{
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    // Without the blank line the head is incomplete, so the bytes are stored and the next
    // readyRead resumes.
    if (headerEnd < 0) {
        socket->setProperty("buffer", buffer);
        return;
    }
    HttpRequest request;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        // Lines are split on '\n', so trimmed() removes the trailing '\r'; a line without a name
        // before its colon is skipped.
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    // A missing header means no body. With the head ending at 100 and a length of 20, 124 bytes
    // are needed before the request is served.
    const qsizetype length = request.headers.value("content-length", "0").toLongLong();
    if (buffer.size() < headerEnd + 4 + length) {
        socket->setProperty("buffer", buffer);
        return;
    }
    request.body = buffer.mid(headerEnd + 4, length);
    // Clearing the buffer lets a later request on the same socket start fresh.
    socket->setProperty("buffer", QByteArray());
    requests_.append(request);

    const HttpResponse response = handler_ ? handler_(request) : HttpResponse{404};
    // The request stays recorded, but the socket is left open with no answer.
    if (response.silent)
        return;
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + " Status\r\n";
    out += "Content-Type: " + response.contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    for (const auto &[name, value] : response.headers)
        out += name + ": " + value + "\r\n";
    out += "Connection: close\r\n\r\n";
    // Only half of the declared body is sent and the socket stays open, so the client keeps
    // waiting for the rest.
    if (response.stalled) {
        socket->write(out + response.body.left(response.body.size() / 2));
        return;
    }
    socket->write(out + response.body);
    socket->disconnectFromHost();
}

} // namespace tavlik::test
