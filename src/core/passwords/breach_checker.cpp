/*
 * Checks passwords against a breach range service. breachCount hashes a password with SHA-1, sends
 * only the first five hex digits, and looks the other 35 up in the map of suffix to count that
 * comes back. _range answers from a per-prefix cache. On a miss it asks the proxy under the sync
 * address, and on any failure of that it asks the public range address. _fetch does one GET with a
 * time limit, and parseRange accepts either a JSON object with data.suffixes or lines of
 * SUFFIX:COUNT. close() drops the shared network manager and aborts the replies in flight.
 */
#include "core/passwords/breach_checker.h"

#include "core/api/http_text.h"
#include "core/build_settings.h"
#include "core/errors.h"
#include "core/json_fields.h"
#include "core/vault/health.h"

#include <QCoroNetworkReply>
#include <QCryptographicHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <utility>

namespace tavlik {

namespace {

// A base that ends in '/' and a tail that starts with '/' join with one slash, not two.
QUrl withPath(QUrl base, const QString &tail) { return QUrl(base.toString(QUrl::StripTrailingSlash) + tail); }

BreachChecker::Range parseJsonRange(const QString &body)
{
    const std::optional<Json> json = parseJson(body.toUtf8());
    if (!json || !json->is_object())
        throw RangeQueryError(QStringLiteral("range answer is not a JSON object"));
    BreachChecker::Range range;
    // A missing or null "data" or "suffixes" gives an empty range, so every password under that
    // prefix counts 0. A present value of another type throws TypeError.
    const Json *data = json::present(*json, "data");
    if (!data)
        return range;
    json::requireObject(*data, "\"data\"");
    const Json *suffixes = json::present(*data, "suffixes");
    if (!suffixes)
        return range;
    json::requireObject(*suffixes, "\"suffixes\"");
    for (const auto &[suffix, count] : suffixes->items())
        range.insert(fromStd(suffix).toUpper(), json::truncatedInteger(count, "suffix count"));
    return range;
}

BreachChecker::Range parseTextRange(const QString &body)
{
    BreachChecker::Range range;
    // Each line is SUFFIX or SUFFIX:COUNT followed by optional further fields. Only the field
    // after the first colon is read as the count. A line with no colon, or with a count that does
    // not parse, counts 1, so "ABC:x" gives ABC → 1. Blank lines and lines that start with a colon
    // are skipped.
    for (const QStringView rawLine : QStringView(body).split(u'\n')) {
        const QStringView line = rawLine.trimmed();
        const qsizetype colon = line.indexOf(u':');
        const QStringView key = colon < 0 ? line : line.left(colon);
        if (key.isEmpty())
            continue;
        qint64 count = 1;
        if (colon >= 0) {
            const QStringView rest = line.mid(colon + 1);
            const qsizetype next = rest.indexOf(u':');
            bool ok = false;
            const qint64 parsed = (next < 0 ? rest : rest.left(next)).trimmed().toLongLong(&ok, 10);
            if (ok)
                count = parsed;
        }
        range.insert(key.toString().toUpper(), count);
    }
    return range;
}

} // namespace

RangeQueryError::RangeQueryError(const QString &message) : std::runtime_error(message.toStdString()) {}

BreachChecker::BreachChecker()
    : BreachChecker(withPath(QUrl(QString::fromUtf8(buildSettings::syncBaseUrl)), QStringLiteral("/v1/breach/range")),
                    QUrl(QString::fromUtf8(buildSettings::publicBreachRangeUrl)))
{}

BreachChecker::BreachChecker(QUrl proxyRange, QUrl publicRange, std::chrono::milliseconds limit)
    : proxyRange_(std::move(proxyRange)),
      publicRange_(std::move(publicRange)),
      limit_(limit),
      network_(std::make_shared<QNetworkAccessManager>())
{}

BreachChecker::~BreachChecker() = default;

void BreachChecker::setServiceAddress(const QString &base)
{
    // Only the proxy address changes. Ranges already cached from the earlier address stay in the
    // cache.
    proxyRange_ = withPath(QUrl(base), QStringLiteral("/v1/breach/range"));
}

// Built on first call with the addresses from the build settings.
BreachChecker &BreachChecker::shared()
{
    static BreachChecker checker;
    return checker;
}

void BreachChecker::close()
{
    // The fetches in flight still hold the manager; aborting their replies
    // resumes them with an error.
    const std::shared_ptr<QNetworkAccessManager> network = std::exchange(network_, nullptr);
    // A second call finds no manager and does nothing. After close, _fetch throws, so both the
    // proxy and the public lookups fail.
    if (network)
        for (QNetworkReply *reply : network->findChildren<QNetworkReply *>())
            reply->abort();
}

BreachChecker::Range BreachChecker::parseRange(const QString &body)
{
    qsizetype start = 0;
    while (start < body.size() && body[start].isSpace())
        ++start;
    // The first non-space character picks the format: '{' means JSON, anything else means text. A
    // TypeError is rethrown as RangeQueryError, so callers only ever see that type.
    if (start < body.size() && body[start] == u'{') {
        try {
            return parseJsonRange(body);
        } catch (const TypeError &error) {
            throw RangeQueryError(QString::fromUtf8(error.what()));
        }
    }
    return parseTextRange(body);
}

QCoro::Task<BreachChecker::Range> BreachChecker::_fetch(QUrl address)
{
    // The reply's one owner is `reply`: holding the manager until the reply is
    // gone keeps the manager from deleting it (its child) when close() runs
    // meanwhile.
    const std::shared_ptr<QNetworkAccessManager> network = network_;
    if (!network)
        throw RangeQueryError(QStringLiteral("breach checker is closed"));
    QNetworkRequest request(address);
    request.setRawHeader("Accept", "application/json, text/plain");
    request.setRawHeader("Add-Padding", "true");
    // The unique_ptr deletes the reply when the coroutine ends, on every path including a throw.
    const std::unique_ptr<QNetworkReply> reply(network->get(request));
    auto waiting = qCoro(reply.get());
    // waitForFinished gives false when limit_ passes first. The reply is aborted before the throw
    // so the transfer stops.
    const bool finished = co_await waiting.waitForFinished(limit_);
    if (!finished) {
        reply->abort();
        throw RangeQueryError(QStringLiteral("range query timed out"));
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Status 0 means no HTTP status was read. It passes this check and is rejected by the next
    // one, which carries the transport's error text.
    if (status != 0 && status != 200)
        throw RangeQueryError(QStringLiteral("range query failed (%1)").arg(status));
    // A transport error fails the query even after a 200 head: a body cut off
    // midway lists only part of the range.
    if (reply->error() != QNetworkReply::NoError || status != 200)
        throw RangeQueryError(QStringLiteral("range query failed: ") + reply->errorString());
    const std::optional<QString> body =
        decodeBodyText(reply->readAll(), reply->header(QNetworkRequest::ContentTypeHeader).toByteArray());
    if (!body)
        throw RangeQueryError(QStringLiteral("range answer does not decode"));
    co_return parseRange(*body);
}

QCoro::Task<BreachChecker::Range> BreachChecker::_range(QString prefix)
{
    // Two calls for the same prefix at the same time both miss the cache and both fetch. The later
    // insert replaces the earlier one.
    if (const auto cached = cache_.constFind(prefix); cached != cache_.cend())
        co_return *cached;
    std::optional<Range> range;
    try {
        range = co_await _fetch(withPath(proxyRange_, u'/' + prefix));
    } catch (const std::exception &) {
        // Any failure of the proxy: ask the public service (below; a handler
        // cannot co_await).
    }
    if (!range)
        range = co_await _fetch(withPath(publicRange_, u'/' + prefix));
    // Only a fetched range reaches the cache. When the public fetch throws as well, the exception
    // leaves this coroutine and nothing is stored, so the next call tries both services again.
    cache_.insert(prefix, *range);
    co_return *range;
}

QCoro::Task<qint64> BreachChecker::breachCount(QString password)
{
    // The 40-character upper-case hex digest splits into a 5-character prefix, which is sent, and
    // a 35-character suffix, which is looked up. A suffix absent from the range counts 0.
    const QString hash =
        QString::fromLatin1(QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Sha1).toHex().toUpper());
    const Range range = co_await _range(hash.left(5));
    co_return range.value(hash.mid(5), 0);
}

QCoro::Task<bool> BreachChecker::isBreached(QString password) { co_return co_await breachCount(password) > 0; }

QCoro::Task<OrderedSet<QString>> BreachChecker::checkAll(const OrderedMap<QString, ItemData> &items)
{
    // Copy what is needed first: the map may change while the checks wait.
    QList<std::pair<QString, QString>> passwords;
    // Items for which passwordOf gives nothing are skipped. The checks then run one after another,
    // and the first failure throws out of checkAll with no partial result.
    for (const auto &[id, item] : items)
        if (const std::optional<QString> password = passwordOf(item))
            passwords.append({id, *password});
    OrderedSet<QString> breached;
    for (const auto &[id, password] : std::as_const(passwords))
        if (co_await isBreached(password))
            breached.insert(id);
    co_return breached;
}

} // namespace tavlik
