/*
 * Sorts items into weak, reused and old passwords. Each item's secret comes from passwordOf, and
 * its age comes from the newest timestamp it carries.
 */
#include "core/vault/health.h"

#include "core/passwords/strength.h"

namespace tavlik {

namespace {

constexpr std::chrono::microseconds kOldAfter{31'536'000'000'000}; // 365 days

} // namespace

std::optional<QString> passwordOf(const ItemData &item)
{
    // The first key present wins even when its value is empty: an empty "password" hides a filled
    // "pin".
    for (const char *key : {"password", "passphrase", "pin"}) {
        if (const QString *value = item.fields.find(QString::fromLatin1(key)))
            return value->isEmpty() ? std::nullopt : std::optional<QString>(*value);
    }
    return std::nullopt;
}

HealthReport analyzeHealth(const OrderedMap<QString, ItemData> &items, const Clock &clock)
{
    const Timestamp now = clock.now();
    HealthReport report;
    OrderedMap<QString, QList<QString>> groups; // password -> ids sharing it
    for (const auto &[id, item] : items) {
        const std::optional<QString> password = passwordOf(item);
        if (!password)
            continue;
        if (QList<QString> *members = groups.find(*password))
            members->append(id);
        else
            groups.insert(*password, {id});
        if (estimateEntropy(*password).bits < 40)
            report.weak.insert(id);
        // Uses updatedAt, else createdAt; an item with neither is never counted as old.
        const std::optional<Timestamp> changed = item.updatedAt ? item.updatedAt : item.createdAt;
        if (changed && now - *changed > kOldAfter)
            report.old.insert(id);
    }
    // Reused ids come grouped by password in order of first use: a(p1), b(p2), c(p1), d(p2) give
    // a, c, b, d.
    for (const auto &[password, ids] : groups)
        if (ids.size() >= 2)
            for (const QString &id : ids)
                report.reused.insert(id);
    return report;
}

} // namespace tavlik
