#pragma once

// The program's JSON type by name only, for headers that declare functions
// taking or giving one: the full library (core/json.h) costs every file that
// includes it a few seconds of compiling.

#include <nlohmann/json_fwd.hpp>

namespace tavlik {

using Json = nlohmann::ordered_json;

// Whether the parser's copies of a text are zeroed once it has been read:
// texts that may hold secrets are; ciphertext and public documents need not be.
enum class TextHolds { secrets, nothingSecret };

} // namespace tavlik
