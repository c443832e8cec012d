// Encrypted exports (.tvk and .zb): recognising them and reading what lies
// outside their envelope, which is all that is read before a key is derived.

#include "core/crypto/key_derivation.h"
#include "core/errors.h"
#include "core/export/tvk_file.h"
#include "core/import/zb_import.h"
#include "fuzz_support.h"

using namespace tavlik;

namespace {

// What a read does before it derives a key; nothing when it refuses the file.
template<typename Read>
std::optional<SealedExport> sealedPart(Read read)
{
    try {
        return read();
    } catch (const FormatError &) {
    } catch (const TypeError &) {
    } catch (const KdfException &) {
    }
    return std::nullopt;
}

// Parameters that reach a derivation are within its bounds.
void requireDerivable(const SealedExport &sealed)
{
    const KdfParams &params = sealed.kdf.params;
    fuzz::require(params.p >= 1 && params.p <= KdfParams::kMaxLanes && params.m >= 8 * params.p &&
                      params.m <= KdfParams::kMaxMemoryKiB && params.t >= 1 && params.t <= KdfParams::kMaxPasses,
                  "derivation costs are bounded");
    fuzz::require(sealed.kdf.salt.size() >= SaltedKdf::kMinSaltLength, "salts are long enough");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > fuzz::kMaxInput)
        return -1;
    const QByteArray bytes = fuzz::bytesOf(data, size);
    const bool tvk = TvkFile::peek(bytes).has_value();
    const bool zb = ZbImport::looksLike(bytes);
    fuzz::require(!(tvk && zb), "no file is both kinds of export");
    if (const std::optional<SealedExport> sealed = sealedPart([&] { return TvkFile::sealedPart(bytes); })) {
        fuzz::require(tvk, "only a file peek recognises is read");
        requireDerivable(*sealed);
    }
    if (const std::optional<SealedExport> sealed = sealedPart([&] { return ZbImport::sealedPart(bytes); })) {
        fuzz::require(zb, "only a file looksLike recognises is read");
        requireDerivable(*sealed);
    }
    return 0;
}
