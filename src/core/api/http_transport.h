#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QUrl>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <utility>

class QNetworkAccessManager;

namespace tavlik {

struct HttpCall {
    QByteArray method;
    QUrl url;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body; // sent when non-empty
    qint64 maxBody = 1 << 20;
};

struct HttpAnswer {
    int status = 0;
    QByteArray contentType;
    QByteArray body;
};

// No answer: refused or dropped connection, a deadline passed, a body cut off.
class TransportError : public std::runtime_error {
public:
    explicit TransportError(const QString &message);
};

// An answer whose body is longer than the call allows.
class BodyTooLarge : public std::runtime_error {
public:
    BodyTooLarge();
};

// Sends one HTTP request and reads its whole answer. Never follows a
// redirect: a 3xx is an answer like any other.
class HttpTransport {
public:
    virtual ~HttpTransport() = default;
    virtual QCoro::Task<HttpAnswer> send(HttpCall call) = 0;
};

// Over Qt's network access: the head must come within `headLimit`, the
// whole answer within `totalLimit`; bodies stop at the call's `maxBody`.
class QtHttpTransport : public HttpTransport {
public:
    explicit QtHttpTransport(std::chrono::milliseconds headLimit = std::chrono::seconds(20),
                             std::chrono::milliseconds totalLimit = std::chrono::seconds(120));
    ~QtHttpTransport() override;

    QCoro::Task<HttpAnswer> send(HttpCall call) override;

private:
    std::chrono::milliseconds headLimit_;
    std::chrono::milliseconds totalLimit_;
    std::unique_ptr<QNetworkAccessManager> network_;
};

} // namespace tavlik
