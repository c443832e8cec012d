// Authenticator secrets as typed, pasted or scanned (otpauth links).

#include "core/totp/totp.h"
#include "fuzz_support.h"
#include "support/test_support.h"

using namespace tavlik;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 64 * 1024)
        return -1;
    QString secret;
    try {
        secret = normalizeTotpSecret(fuzz::textOf(data, size));
    } catch (const TotpException &) {
        return 0;
    }
    // The stored key gives codes, and is the same key when entered again.
    fuzz::require(base32Decode(normalizeTotpSecret(secret)) == base32Decode(secret),
                  "a stored secret reads the same again");
    const TotpCode code = totpNow(secret, test::FixedClock(test::at(2005, 3, 18, 1, 58, 29)));
    fuzz::require(code.code.size() == 6 && code.remaining >= 1 && code.remaining <= 30, "a code is six digits");
    return 0;
}
