// The vault file: its bytes as the local store loads them.

#include "core/crypto/key_derivation.h"
#include "core/errors.h"
#include "core/json.h"
#include "core/vault/vault_document.h"
#include "fuzz_support.h"

using namespace tavlik;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > fuzz::kMaxInput)
        return -1;
    std::optional<VaultDocument> doc;
    try {
        doc = VaultDocument::fromFileBytes(fuzz::bytesOf(data, size));
    } catch (const FormatError &) {
        return 0;
    } catch (const TypeError &) {
        return 0;
    } catch (const KdfException &) {
        return 0;
    }
    if (!doc)
        return 0;
    // What is saved reads back as the same document, and is saved the same.
    const std::string saved = dumpJson(doc->toJson());
    const std::optional<VaultDocument> again = VaultDocument::fromFileBytes(QByteArray::fromStdString(saved));
    fuzz::require(again.has_value(), "a saved document is not blank");
    fuzz::require(dumpJson(again->toJson()) == saved, "a saved document reads back unchanged");
    return 0;
}
