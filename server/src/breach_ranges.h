#pragma once

// "/v1/breach/range/{prefix}": the k-anonymity range of a SHA-1 prefix for
// the app's breach check. From the public range service (asked with
// "Add-Padding", answers kept for a while), or with no upstream at all from a
// local file of "HASH:COUNT" lines sorted by hash (the public download form),
// padded like the public service. The answer: {"data": {"suffixes": {suffix:
// count}}}. Breach prefixes are never logged.

#include "core/json.h"
#include "server_config.h"

#include <QHash>
#include <QMutex>

namespace tavlik::server {

class BreachRanges {
public:
    // Padding entries (count 0) bring every answer to at least this size.
    static constexpr int kPaddedSize = 800;

    explicit BreachRanges(const ServerConfig &config);
    // The suffixes of `prefix` (5 hexadecimal characters; ApiError otherwise,
    // and 502 when the upstream cannot be reached).
    Json range(const QString &prefix);

private:
    QHash<QString, qint64> fromUpstream(const QString &prefix) const;
    QHash<QString, qint64> fromFile(const QString &prefix) const;

    QString upstream_;
    QString file_;
    qint64 cacheSeconds_;
    QMutex mutex_;
    struct Cached {
        QHash<QString, qint64> suffixes;
        qint64 expires = 0;
    };
    QHash<QString, Cached> cache_;
};

} // namespace tavlik::server
