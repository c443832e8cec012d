#pragma once

// Helpers shared by the tests: known-answer vectors, hex, running coroutines
// and catching typed errors.

#include "core/blocking_wait.h"
#include "core/clock.h"
#include "core/crypto/bytes.h"
#include "core/json.h"
#include "core/vault/item_data.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QTest>

#include <functional>
#include <optional>

namespace tavlik::test {

// A JSON file under tests/data (e.g. "vectors/seal.json").
Json loadData(const QString &relativePath);

QByteArray hex(const std::string &text);
QByteArray hex(const Json &value);
QString text(const Json &value);
// Compact JSON text, for comparing documents member by member and in order.
QString dumped(const Json &value);

// An item's fields as "key=value|key=value", in their order.
QString fieldsText(const ItemData &item);

// A UTC instant from its calendar parts.
inline Timestamp at(int y, unsigned mo, unsigned d, int h, int mi, int s, long long micros = 0)
{
    using namespace std::chrono;
    return Timestamp{sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s} +
                     microseconds{micros}};
}

// A clock that says what the test sets.
class FixedClock final : public Clock {
public:
    explicit FixedClock(Timestamp time = {}) : time(time) {}
    Timestamp now() const override { return time; }
    Timestamp time;
};

// Runs a task to completion on a nested event loop.
template<typename T>
T run(QCoro::Task<T> &&task)
{
    return blockingWait(std::move(task));
}

// Calls `body` and returns the E it throws, or nothing if it throws nothing
// (any other exception propagates and fails the test).
template<typename E>
std::optional<E> thrown(const std::function<void()> &body)
{
    try {
        body();
    } catch (const E &error) {
        return error;
    }
    return std::nullopt;
}

} // namespace tavlik::test

// Lets QCOMPARE print byte arrays of keys readably.
namespace tavlik {
inline char *toString(const SecretBytes &bytes) { return QTest::toString(bytes.view().toByteArray().toHex()); }
} // namespace tavlik
