// The opened payload of a Zembrolt export, as read once the key is derived.

#include "core/crypto/seal.h"
#include "core/errors.h"
#include "core/import/zb_import.h"
#include "fuzz_support.h"

using namespace tavlik;

namespace {

// Stands in for the key derived from the passphrase.
const QByteArray kKey(kSealKeyLength, '\x66');
const QByteArray kNonce(kSealNonceLength, '\x77');

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > fuzz::kMaxInput)
        return -1;
    const QString label = QString::fromLatin1(sealLabels::siblingExport);
    const QString envelope = detail::sealWithNonce(kKey, fuzz::bytesOf(data, size), label.toUtf8(), kNonce);
    ImportResult result;
    try {
        result = ZbImport::fromPayload(fuzz::run(openJson(kKey, envelope, label)));
    } catch (const SealException &error) {
        fuzz::require(error.code() == u"corrupted", "a payload that does not parse is corrupted");
        return 0;
    } catch (const TypeError &) {
        return 0;
    }
    fuzz::exerciseImport(result);
    return 0;
}
