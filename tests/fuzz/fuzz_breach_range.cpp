// Breach range answers: the body's text by its content type, then its lines
// or JSON.

#include "core/api/http_text.h"
#include "core/passwords/breach_checker.h"
#include "fuzz_support.h"

using namespace tavlik;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > fuzz::kMaxInput)
        return -1;
    // The first line is the Content-Type header, the rest the body.
    const QByteArray input = fuzz::bytesOf(data, size);
    const qsizetype split = input.indexOf('\n');
    const QByteArray contentType = split < 0 ? input : input.left(split);
    const QByteArray body = split < 0 ? QByteArray() : input.mid(split + 1);
    const std::optional<QString> text = decodeBodyText(body, contentType);
    if (!text)
        return 0;
    BreachChecker::Range range;
    try {
        range = BreachChecker::parseRange(*text);
    } catch (const RangeQueryError &) {
        return 0;
    }
    for (auto it = range.cbegin(); it != range.cend(); ++it)
        fuzz::require(it.key() == it.key().toUpper(), "suffixes are upper case");
    return 0;
}
