/*
 * Sends one HTTP request through a QNetworkAccessManager that each transport owns, with redirects,
 * the cache and cookies all turned off, and awaits the whole reply as a coroutine. Three limits
 * run at once on each call: a head timer that starts once the request body is fully sent, a total
 * deadline on the wait, and a body size checked against the declared length, each download report
 * and the final read. Any HTTP status ends as an HttpAnswer; a body over its limit ends as
 * BodyTooLarge; any other failure ends as TransportError.
 */
#include "core/api/http_transport.h"

#include <QCoroNetworkReply>
#include <QCoroSignal>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

namespace tavlik {

TransportError::TransportError(const QString &message) : std::runtime_error(message.toStdString()) {}

namespace {

// Whether the reply's error only reports the HTTP status (an answer came);
// the others mean the exchange itself failed, even after a status line (a
// body cut short).
bool isStatusError(QNetworkReply::NetworkError error)
{
    // Relies on the enum's order: Qt puts 4xx statuses in the content error range and 5xx in the
    // server range, so with NoError every one of these still carries an answer to return.
    return error == QNetworkReply::NoError ||
           (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError) ||
           error == QNetworkReply::ProtocolInvalidOperationError || // 400
           (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
}

} // namespace

BodyTooLarge::BodyTooLarge() : std::runtime_error("answer body over its limit") {}

QtHttpTransport::QtHttpTransport(std::chrono::milliseconds headLimit, std::chrono::milliseconds totalLimit)
    : headLimit_(headLimit),
      totalLimit_(totalLimit),
      network_(std::make_unique<QNetworkAccessManager>())
{
    network_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

QtHttpTransport::~QtHttpTransport() = default;

QCoro::Task<HttpAnswer> QtHttpTransport::send(HttpCall call)
{
    QNetworkRequest request(call.url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Each call goes to the network and neither reads nor stores cookies, so no call carries state
    // from an earlier one.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    for (const auto &[name, value] : std::as_const(call.headers))
        request.setRawHeader(name, value);
    // The reply is deleted when send ends, whether it returns or throws. The lambdas below capture
    // locals by reference and use the reply as their context, so their connections go with it.
    const std::unique_ptr<QNetworkReply> reply(call.body.isEmpty()
                                                   ? network_->sendCustomRequest(request, call.method)
                                                   : network_->sendCustomRequest(request, call.method, call.body));

    // The head within its limit, the whole answer within the other; a body
    // over the call's limit (declared or counted) stops the transfer.
    bool headCame = false;
    bool headLate = false;
    bool tooLarge = false;
    QTimer headTimer;
    headTimer.setSingleShot(true);
    QObject::connect(&headTimer, &QTimer::timeout, reply.get(), [&] {
        if (!headCame) {
            headLate = true;
            reply->abort();
        }
    });
    // The head's time counts from the moment the request is all sent, so a
    // large push on a slow line is not taken for a silent service.
    const auto startHeadTimer = [&headTimer, limit = headLimit_] {
        // Upload progress can report completion more than once; this guard keeps the first start.
        if (!headTimer.isActive())
            headTimer.start(limit);
    };
    if (call.body.isEmpty())
        startHeadTimer();
    else
        QObject::connect(reply.get(), &QNetworkReply::uploadProgress, reply.get(),
                         [startHeadTimer](qint64 sent, qint64 total) {
                             // Only the report that covers the whole body starts the head timer,
                             // for example sent 5000 of total 5000.
                             if (total > 0 && sent >= total)
                                 startHeadTimer();
                         });
    const qint64 maxBody = call.maxBody;
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, reply.get(), [&] {
        headCame = true;
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // The declared length alone can stop the transfer before any body arrives: with the
        // default limit of 1 MiB, a Content-Length of 2,000,000 aborts at once.
        if (length.isValid() && length.toLongLong() > maxBody) {
            tooLarge = true;
            reply->abort();
        }
    });
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(), [&](qint64 received, qint64) {
        // The flag keeps later progress reports from aborting a reply that is already aborted.
        if (received > maxBody && !tooLarge) {
            tooLarge = true;
            reply->abort();
        }
    });
    auto waiting = qCoro(reply.get());
    // The wait returns false when the total limit passes before the reply finishes.
    const bool finished = co_await waiting.waitForFinished(totalLimit_);
    headTimer.stop();
    // Each abort leaves its own error on the reply, so the flags are checked first; otherwise an
    // over-limit body or a late head would surface as a plain network error.
    if (tooLarge)
        throw BodyTooLarge();
    if (!finished) {
        reply->abort();
        throw TransportError(QStringLiteral("no whole answer in time"));
    }
    if (headLate)
        throw TransportError(QStringLiteral("no answer in time"));
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No status code means no HTTP answer came. A status with a non-status error means the
    // exchange broke after the head, for example a body cut short.
    if (!status.isValid() || !isStatusError(reply->error()))
        throw TransportError(reply->errorString());
    HttpAnswer answer;
    answer.status = status.toInt();
    answer.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    answer.body = reply->readAll();
    // A last check on the bytes actually read catches a body that no earlier check stopped.
    if (answer.body.size() > maxBody)
        throw BodyTooLarge();
    co_return answer;
}

} // namespace tavlik
