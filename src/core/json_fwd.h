#pragma once

// The program's JSON type by name only, for headers that declare functions
// taking or giving one: the full library (core/json.h) costs every file that
// includes it a few seconds of compiling.

#include <nlohmann/json_fwd.hpp>

namespace tavlik {

using Json = nlohmann::ordered_json;

} // namespace tavlik
