/*
 * Answers range queries: for a 5-digit hexadecimal prefix it returns known suffixes with their
 * counts. Results come from an HTTP upstream or, when a file is configured, from a local sorted
 * file searched by bisection. They are cached per prefix under mutex_ for cacheSeconds_. Each
 * answer is padded with random zero-count suffixes up to kPaddedSize. Upstream and file failures
 * both surface as a 502 upstream_unavailable ApiError.
 */
#include "breach_ranges.h"

#include "api_reply.h"

#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTimer>

namespace tavlik::server {

namespace {

// When the cache reaches this many prefixes it is emptied whole rather than pruned.
constexpr int kMaxCached = 20000;
// Caps both an upstream reply's body and the lines gathered from the file for one prefix.
constexpr qint64 kMaxRangeBytes = 4 * 1024 * 1024;
constexpr int kUpstreamSeconds = 10;

ApiError unavailable() { return ApiError(502, QStringLiteral("upstream_unavailable")); }

// "SUFFIX:COUNT" lines (the public range form) into a map.
QHash<QString, qint64> parseLines(const QByteArray &body)
{
    QHash<QString, qint64> suffixes;
    for (const QByteArray &raw : body.split('\n')) {
        const QByteArray line = raw.trimmed();
        const qsizetype colon = line.indexOf(':');
        // Only lines with exactly 35 characters before the colon count; blank or malformed lines
        // are skipped. Keys are upper-cased, so they match the padding's form.
        if (colon != 35)
            continue;
        bool ok = false;
        const qint64 count = line.mid(colon + 1).toLongLong(&ok);
        if (ok && count >= 0)
            suffixes.insert(QString::fromLatin1(line.left(colon)).toUpper(), count);
    }
    return suffixes;
}

// The line at or after `offset` (the rest of a cut line is skipped).
QByteArray lineAfter(QFile &file, qint64 offset)
{
    // A middle offset usually lands inside a line, so that partial line is read and thrown away
    // first.
    file.seek(offset);
    if (offset > 0)
        file.readLine(4096);
    return file.readLine(4096).trimmed();
}

} // namespace

BreachRanges::BreachRanges(const ServerConfig &config)
    : upstream_(config.breachUpstream),
      file_(config.breachFile),
      cacheSeconds_(config.breachCacheSeconds)
{}

Json BreachRanges::range(const QString &rawPrefix)
{
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{5}$"));
    if (!hex.match(rawPrefix).hasMatch())
        throw ApiError(400, QStringLiteral("invalid_request"),
                       QStringLiteral("the prefix is 5 hexadecimal characters"));
    const QString prefix = rawPrefix.toUpper();
    const qint64 now = QDateTime::currentSecsSinceEpoch();

    QHash<QString, qint64> suffixes;
    bool cached = false;
    {
        QMutexLocker lock(&mutex_);
        const auto found = cache_.constFind(prefix);
        // Expired entries are not removed here; the fresh lookup below overwrites them.
        if (found != cache_.cend() && found->expires > now) {
            suffixes = found->suffixes;
            cached = true;
        }
    }
    if (!cached) {
        // The lookup runs without the lock, so a slow upstream does not block other prefixes. Two
        // requests for one prefix may both fetch, and the later insert wins.
        suffixes = file_.isEmpty() ? fromUpstream(prefix) : fromFile(prefix);
        QMutexLocker lock(&mutex_);
        if (cache_.size() >= kMaxCached)
            cache_.clear(); // simple and bounded: a cold cache only costs requests
        cache_.insert(prefix, Cached{suffixes, now + cacheSeconds_});
    }

    // Padding: every answer has at least kPaddedSize entries, so its size
    // says nothing about the prefix.
    QRandomGenerator *random = QRandomGenerator::system();
    // Fake suffixes are 35 random hexadecimal digits with count 0, so they are indistinguishable
    // in form from real ones.
    while (suffixes.size() < kPaddedSize) {
        QString fake;
        for (int i = 0; i < 35; ++i)
            fake += QLatin1Char("0123456789ABCDEF"[random->bounded(16)]);
        if (!suffixes.contains(fake))
            suffixes.insert(fake, 0);
    }
    Json map = Json::object();
    for (auto it = suffixes.cbegin(); it != suffixes.cend(); ++it)
        map[toStd(it.key())] = it.value();
    Json data = Json::object();
    data["suffixes"] = std::move(map);
    return data;
}

QHash<QString, qint64> BreachRanges::fromUpstream(const QString &prefix) const
{
    // A worker thread has no event loop of its own: this request gets one.
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(upstream_ + u'/' + prefix));
    request.setRawHeader("Add-Padding", "true");
    request.setTransferTimeout(kUpstreamSeconds * 1000);
    QNetworkReply *reply = network.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::downloadProgress, &loop, [reply](qint64 received, qint64) {
        if (received > kMaxRangeBytes)
            reply->abort();
    });
    QTimer::singleShot(kUpstreamSeconds * 1000, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    // The wait ends either on finished or on the timer. A reply still running at that point counts
    // as a failure.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool ok = reply->isFinished() && reply->error() == QNetworkReply::NoError && status == 200;
    const QByteArray body = ok ? reply->read(kMaxRangeBytes) : QByteArray();
    reply->abort();
    delete reply;
    if (!ok)
        throw unavailable();
    return parseLines(body);
}

QHash<QString, qint64> BreachRanges::fromFile(const QString &prefix) const
{
    QFile file(file_);
    if (!file.open(QIODevice::ReadOnly))
        throw unavailable();
    // Binary search for the first line of the prefix (the file is sorted by
    // hash), then read the prefix's lines.
    const QByteArray wanted = prefix.toLatin1();
    qint64 low = 0;
    qint64 high = file.size();
    // The line after high stays at or past the prefix (or there is none), and the loop ends with
    // high equal to low + 1. Reading then starts at low; any earlier lines still met are skipped
    // by the continue below.
    while (high - low > 1) {
        const qint64 middle = low + (high - low) / 2;
        const QByteArray line = lineAfter(file, middle);
        if (line.isEmpty() || line.left(5).toUpper() >= wanted)
            high = middle;
        else
            low = middle;
    }
    QByteArray lines;
    file.seek(low);
    if (low > 0)
        file.readLine(4096);
    while (!file.atEnd()) {
        const QByteArray line = file.readLine(4096).trimmed();
        const QByteArray head = line.left(5).toUpper();
        if (head < wanted)
            continue;
        // Stops at the first line of a later prefix, or once the gathered lines pass
        // kMaxRangeBytes.
        if (head > wanted || lines.size() > kMaxRangeBytes)
            break;
        // Drops the 5-character prefix, leaving "SUFFIX:COUNT" for parseLines.
        lines += line.mid(5) + '\n';
    }
    return parseLines(lines);
}

} // namespace tavlik::server
