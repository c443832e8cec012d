/*
 * Reads members of JSON objects with type checks. present() is the single lookup: it folds absent
 * and null into nullptr, and every reader builds on it. Each reader throws TypeError, through
 * wrongType(), when a member has the wrong JSON type. Integers go through truncatedInteger(),
 * which accepts unsigned, signed and floating-point numbers and gives a qint64 or throws when the
 * value cannot fit.
 */
#include "core/json_fields.h"

#include "core/errors.h"

#include <cmath>
#include <limits>

namespace tavlik::json {

namespace {

// Declared noreturn, so callers such as requiredString can go on to dereference the member after
// the check without a return of their own.
[[noreturn]] void wrongType(const char *key, const char *expected)
{
    throw TypeError(QStringLiteral("\"%1\" must be %2").arg(QLatin1StringView(key), QLatin1StringView(expected)));
}

} // namespace

const Json *present(const Json &object, const char *key)
{
    const auto it = object.find(key);
    // An explicit null counts as absent, so optional readers give their fallback for it and
    // required readers reject it.
    return (it == object.end() || it->is_null()) ? nullptr : &*it;
}

void requireObject(const Json &value, const char *what)
{
    if (!value.is_object())
        throw TypeError(QStringLiteral("%1 must be an object").arg(QLatin1StringView(what)));
}

QString requiredString(const Json &object, const char *key)
{
    const Json *value = present(object, key);
    if (!value || !value->is_string())
        wrongType(key, "a text");
    return fromStd(value->get_ref<const std::string &>());
}

std::optional<QString> optionalString(const Json &object, const char *key)
{
    const Json *value = present(object, key);
    if (!value)
        return std::nullopt;
    if (!value->is_string())
        wrongType(key, "a text");
    return fromStd(value->get_ref<const std::string &>());
}

bool optionalBool(const Json &object, const char *key, bool fallback)
{
    const Json *value = present(object, key);
    if (!value)
        return fallback;
    if (!value->is_boolean())
        wrongType(key, "a boolean");
    return value->get<bool>();
}

qint64 truncatedInteger(const Json &value, const char *key)
{
    if (value.is_number_unsigned()) {
        const auto v = value.get<std::uint64_t>();
        // An unsigned value above the qint64 maximum, such as 2^63, falls through to the
        // out-of-range throw below.
        if (v <= std::uint64_t(std::numeric_limits<qint64>::max()))
            return qint64(v);
    } else if (value.is_number_integer()) {
        return value.get<std::int64_t>();
    } else if (value.is_number_float()) {
        // Floats are truncated toward zero first, so 3.9 gives 3 and -3.9 gives -3. The ±9.2e18
        // bound lies inside qint64's range (about ±9.223e18), so the cast cannot overflow. NaN and
        // the infinities fail isfinite.
        const double v = std::trunc(value.get<double>());
        if (std::isfinite(v) && v >= -9.2e18 && v <= 9.2e18)
            return qint64(v);
    } else {
        wrongType(key, "a number");
    }
    throw TypeError(QStringLiteral("\"%1\" is out of range").arg(QLatin1StringView(key)));
}

qint64 requiredInteger(const Json &object, const char *key)
{
    const Json *value = present(object, key);
    if (!value)
        wrongType(key, "a number");
    return truncatedInteger(*value, key);
}

qint64 optionalInteger(const Json &object, const char *key, qint64 fallback)
{
    const Json *value = present(object, key);
    return value ? truncatedInteger(*value, key) : fallback;
}

std::optional<Timestamp> optionalTimestamp(const Json &object, const char *key)
{
    const Json *value = present(object, key);
    // Unlike the other readers, a value that is not a text gives nothing rather than a TypeError.
    if (!value || !value->is_string())
        return std::nullopt;
    return parseTimestamp(fromStd(value->get_ref<const std::string &>()));
}

} // namespace tavlik::json
