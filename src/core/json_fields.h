#pragma once

// Readers for members of JSON objects that throw TypeError for a value of the
// wrong type. "Optional" members treat absent and null alike.

#include "core/json.h"
#include "core/timestamp.h"

#include <QString>

#include <optional>

namespace tavlik::json {

// The member, or nullptr when absent or null.
const Json *present(const Json &object, const char *key);

void requireObject(const Json &value, const char *what);

QString requiredString(const Json &object, const char *key);
std::optional<QString> optionalString(const Json &object, const char *key);
bool optionalBool(const Json &object, const char *key, bool fallback);
// A number truncated toward zero; TypeError when it does not fit in 64 bits.
qint64 truncatedInteger(const Json &value, const char *key);
qint64 requiredInteger(const Json &object, const char *key);
qint64 optionalInteger(const Json &object, const char *key, qint64 fallback);
// An ISO 8601 text; none when absent, null, not a text or not a date.
std::optional<Timestamp> optionalTimestamp(const Json &object, const char *key);

} // namespace tavlik::json
