#pragma once

// Shared by the fuzz targets: each is one LLVMFuzzerTestOneInput, linked with
// libFuzzer (scripts/fuzz.sh) or with replay_main.cpp (the seed corpora as
// tests).

#include "core/blocking_wait.h"
#include "core/import/import_mapper.h"
#include "core/json.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace tavlik::fuzz {

// Every parser bounds its own work; larger inputs teach a fuzzer nothing and
// only slow it down.
inline constexpr size_t kMaxInput = 4 * 1024 * 1024;

// The input without a copy, so that a read past its end is caught.
QByteArray bytesOf(const uint8_t *data, size_t size);
// The input as typed or decoded text (invalid UTF-8 becomes U+FFFD).
QString textOf(const uint8_t *data, size_t size);

// The application an event loop needs, made on first use.
void ensureApplication();

// Runs a task to completion.
template<typename T>
T run(QCoro::Task<T> &&task)
{
    ensureApplication();
    return blockingWait(std::move(task));
}

// Stops the process (a finding) when a property the parsers promise fails.
void require(bool holds, const char *what);

// Parsing the compact text of a value gives the value back.
void requireJsonRoundTrip(const Json &value);

// What the import screens and the CLI do with a result: group by type and
// save each candidate as every other type.
void exerciseImport(const ImportResult &result);

} // namespace tavlik::fuzz
