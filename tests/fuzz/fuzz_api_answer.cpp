// The sync service's answers: the envelope rules on a status, a content type
// and a body, then each reader on the data of a success.

#include "core/api/api_client.h"
#include "core/api/api_types.h"
#include "core/crypto/key_derivation.h"
#include "core/errors.h"
#include "fuzz_support.h"

#include <cstdio>
#include <iterator>

using namespace tavlik;

namespace {

// A first byte below 14 picks one of these statuses.
constexpr int kStatuses[] = {200, 201, 204, 301, 302, 400, 401, 403, 404, 409, 413, 429, 500, 503};
constexpr const char *kContentTypes[] = {
    "application/json",
    "application/json; charset=utf-8",
    "application/json; charset=iso-8859-1",
    "text/html",
    "",
    "application/json; charset=bogus",
};
// Integers up to 2^53 are the range a JSON number held as a double represents exactly.
constexpr qint64 kMaxWhole = qint64(1) << 53;

[[noreturn]] void unexpected(const char *where, const std::exception &error)
{
    std::fprintf(stderr, "tavlik: %s threw %s\n", where, error.what());
    fuzz::require(false, "only the answer errors escape");
    // The abort keeps the [[noreturn]] promise whatever fuzz::require does.
    std::abort();
}

// Runs one reader: a malformed answer is its only failure, and a refusal of
// the kdf parameters where `kdfMayFail`.
template<typename Read>
void readWith(const char *where, Read read, bool kdfMayFail = false)
{
    try {
        read();
    } catch (const MalformedResponse &) {
    } catch (const KdfException &) {
        fuzz::require(kdfMayFail, "only prelogin refuses kdf parameters");
    } catch (const TypeError &error) {
        // Caught apart from std::exception to record that readers are expected to turn type errors
        // into a malformed answer.
        unexpected(where, error); // the readers make it a malformed answer
    } catch (const std::exception &error) {
        unexpected(where, error);
    }
}

void checkRevision(qint64 revision)
{
    fuzz::require(revision >= 0 && revision <= kMaxWhole, "revisions are whole numbers up to 2^53");
}

void checkItems(const QList<RemoteItem> &items)
{
    for (const RemoteItem &item : items) {
        fuzz::require(!item.id.isEmpty() && item.id.size() <= 128, "item ids are 1 to 128 characters");
        checkRevision(item.revision);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Returning -1 tells libFuzzer not to add the input to its corpus.
    if (size > fuzz::kMaxInput)
        return -1;
    // The first byte picks the status (past the list: the next two bytes are
    // it, as a signed 16-bit number), the next the content type; the rest is
    // the body.
    size_t at = 0;
    // Reading past the end yields 0, so even an empty input produces a status and a content type.
    const auto take = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
    const uint8_t pick = take();
    int status = 0;
    // For example, pick 3 gives 301. Pick 200 followed by 0xFF and 0x38 gives 0xFF38, which reads
    // as -200 as a signed 16-bit number, so negative and unusual statuses are reached too.
    if (pick < std::size(kStatuses)) {
        status = kStatuses[pick];
    } else {
        const uint8_t high = take();
        status = int16_t(uint16_t(high << 8 | take()));
    }
    const QByteArray contentType(kContentTypes[take() % std::size(kContentTypes)]);
    const QByteArray body = fuzz::bytesOf(data + at, size - at);
    const bool success = status >= 200 && status < 300;

    Json answer;
    try {
        // Only ApiException and MalformedResponse may leave the envelope reader.
        answer = ApiClient::_readAnswer(status, contentType, body);
    } catch (const ApiException &error) {
        fuzz::require(!success, "a success is never an error");
        fuzz::require(!error.code().isEmpty(), "an error has a code");
        fuzz::require(!error.isOffline() && error.code() != QLatin1StringView("signed_out"),
                      "the service cannot claim the client's own codes");
        // A 3xx answer must carry only its status, as in 301 giving the code "http_301".
        fuzz::require(status < 300 || status >= 400 || error.code() == QStringLiteral("http_%1").arg(status),
                      "a redirect is only its status");
        fuzz::require(error.status() == status, "an error carries its status");
        return 0;
    } catch (const MalformedResponse &) {
        return 0;
    } catch (const TypeError &error) {
        unexpected("_readAnswer", error);
    } catch (const std::exception &error) {
        unexpected("_readAnswer", error);
    }
    fuzz::require(success, "an error status never reads as data");
    fuzz::require(answer.is_object(), "the data of a success is an object");

    // Every reader sees the same answer, and only the prelogin reader may throw KdfException. When
    // it succeeds, its parameters must pass the bounds check.
    readWith("PullResult", [&] {
        const PullResult pull = PullResult::fromJson(answer);
        checkItems(pull.items);
        checkRevision(pull.revision);
    });
    readWith("PushResult", [&] {
        const PushResult push = PushResult::fromJson(answer);
        checkItems(push.newerItems);
        checkRevision(push.revision);
    });
    readWith("LoginResult", [&] { LoginResult::fromJson(answer); });
    readWith(
        "PreloginResult",
        [&] {
            const PreloginResult prelogin = PreloginResult::fromJson(answer);
            fuzz::require(prelogin.kdf.algo == QLatin1StringView("argon2id"), "prelogin accepts only argon2id");
            try {
                prelogin.kdf.requireWithinBounds();
            } catch (const KdfException &) {
                fuzz::require(false, "prelogin accepts only parameters within bounds");
            }
        },
        true);
    readWith("RecoverStartResult", [&] { RecoverStartResult::fromJson(answer); });
    return 0;
}
