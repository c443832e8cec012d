#pragma once

// The program's JSON value. Objects keep their members in insertion order, so
// documents are written back with the key order the file formats require, and
// integers stay distinct from floating-point numbers.

#include <QString>

#include <QByteArrayView>
#include <QLatin1StringView>

#include "core/json_fwd.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

namespace tavlik {

inline std::string toStd(const QString &text) { return text.toStdString(); }
inline std::string toStd(QLatin1StringView text) { return std::string(text.data(), size_t(text.size())); }
inline QString fromStd(const std::string &text) { return QString::fromStdString(text); }

// The JSON value in UTF-8 text; nothing when the bytes are not well-formed
// UTF-8 or not JSON. A repeated member keeps its first position and its last
// value. (simdjson underneath: vault files are megabytes.)
// The parser's copies of the text are zeroed afterwards unless it holds
// nothing secret.
std::optional<Json> parseJson(QByteArrayView utf8, TextHolds holds = TextHolds::secrets);

// JSON text, the same as Json::dump(indent) (compact when indent is negative)
// but several times faster on long strings. Strings must be valid UTF-8 (they
// come from QString).
std::string dumpJson(const Json &value, int indent = -1);
// Appends `text` as a JSON string (quoted, escaped as dumpJson does), for
// answers written without building a Json first.
void appendJsonString(std::string &out, std::string_view text);

} // namespace tavlik
