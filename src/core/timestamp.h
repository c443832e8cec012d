#pragma once

#include <QString>
#include <QStringView>

#include <chrono>
#include <optional>

namespace tavlik {

// A UTC instant with microsecond precision (the files carry microseconds).
using Timestamp = std::chrono::sys_time<std::chrono::microseconds>;

Timestamp nowUtc();

// ISO 8601 in UTC: 2024-03-01T08:15:30.250Z, or 2024-03-01T08:15:30.250417Z
// when the microseconds are not zero.
QString formatTimestamp(Timestamp time);

// Reads the ISO 8601 forms other programs write: date alone or with time,
// "T" or a space between, optional seconds and fraction (up to microseconds,
// further digits ignored), "Z" or a "+hh:mm" offset; without a zone the time
// is local. Nothing when the text is not such a date or names an impossible one.
std::optional<Timestamp> parseTimestamp(QStringView text);

} // namespace tavlik
