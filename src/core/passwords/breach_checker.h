#pragma once

#include "core/ordered_map.h"
#include "core/vault/item_data.h"

#include <QCoroTask>
#include <QHash>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>
#include <stdexcept>

class QNetworkAccessManager;

namespace tavlik {

// A range query that failed (network, time limit, status, unreadable body).
class RangeQueryError : public std::runtime_error {
public:
    explicit RangeQueryError(const QString &message);
};

// Asks the k-anonymity range service whether a password appears in known
// breaches. Only the first five hex digits of the password's SHA-1 leave the
// process; the suffix is looked up here. The sync service's proxy is asked
// first, the public service when the proxy fails. Results are cached per
// prefix; failures are not. A checker outlives its queries; close() makes
// those in flight fail at the next turn of the event loop.
class BreachChecker {
public:
    using Range = QHash<QString, qint64>; // upper-case hash suffix -> breach count

    // The build-time addresses (sync service proxy, public range service).
    BreachChecker();
    BreachChecker(QUrl proxyRange, QUrl publicRange, std::chrono::milliseconds limit = std::chrono::seconds(15));
    ~BreachChecker();

    // One checker for the breach badges, never closed.
    static BreachChecker &shared();
    // The sync service whose proxy is asked first (its base address).
    void setServiceAddress(const QString &base);

    QCoro::Task<qint64> breachCount(QString password);
    QCoro::Task<bool> isBreached(QString password);
    // The ids of items whose password is breached, asked one after the other.
    QCoro::Task<OrderedSet<QString>> checkAll(const OrderedMap<QString, ItemData> &items);
    // Closes the HTTP client: queries waiting for an answer fail, and so do
    // later ones.
    void close();

    QCoro::Task<Range> _range(QString prefix);
    QCoro::Task<Range> _fetch(QUrl address);

    // Reads a range answer: JSON {"data": {"suffixes": {…}}} or "SUFFIX:COUNT" lines.
    static Range parseRange(const QString &body);

private:
    QUrl proxyRange_;
    QUrl publicRange_;
    std::chrono::milliseconds limit_;
    // Shared with the fetches in flight, which keep it until they are done.
    std::shared_ptr<QNetworkAccessManager> network_;
    QHash<QString, Range> cache_;
};

} // namespace tavlik
