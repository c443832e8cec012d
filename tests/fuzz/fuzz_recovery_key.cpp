// Recovery keys as typed or scanned.

#include "core/crypto/recovery_key.h"
#include "fuzz_support.h"

using namespace tavlik;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // A kit is 64 characters; typed text is never near this.
    if (size > 64 * 1024)
        return -1;
    SecretBytes key;
    try {
        key = parseRecoveryKey(fuzz::textOf(data, size));
    } catch (const RecoveryKeyFormatException &) {
        return 0;
    }
    fuzz::require(key.size() == kRecoveryKeyLength, "a recovery key is 32 bytes");
    fuzz::require(parseRecoveryKey(formatRecoveryKey(key)) == key, "a key reads back from its text form");
    return 0;
}
