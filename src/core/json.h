#pragma once

// The program's JSON value. Objects keep their members in insertion order, so
// documents are written back with the key order the file formats require, and
// integers stay distinct from floating-point numbers.

#include <QString>

#include <nlohmann/json.hpp>

namespace tavlik {

using Json = nlohmann::ordered_json;

inline std::string toStd(const QString &text) { return text.toStdString(); }
inline QString fromStd(const std::string &text) { return QString::fromStdString(text); }

} // namespace tavlik
