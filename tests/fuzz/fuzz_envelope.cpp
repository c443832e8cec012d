// Envelopes: the text form read by open/openJson, and what a fixed key opens.

#include "core/crypto/seal.h"
#include "core/json.h"
#include "fuzz_support.h"

using namespace tavlik;

namespace {

// The key, nonce and label of the openJson known-answer vectors
// (tests/data/vectors/seal.json), so that they open.
const QByteArray kKey = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
const QByteArray kNonce = QByteArray::fromHex("a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3b4b5b6b7");
const QString kLabel = QStringLiteral("norvask/json/v1");

// The input as an envelope's text: only an envelope sealed under the key
// opens; anything else is a SealException.
void openAsEnvelope(const QString &envelope)
{
    try {
        fuzz::run(open(kKey, envelope, kLabel));
    } catch (const SealException &) {
        return;
    }
    try {
        fuzz::requireJsonRoundTrip(fuzz::run(openJson(kKey, envelope, kLabel)));
    } catch (const SealException &error) {
        fuzz::require(error.code() == u"corrupted", "an opened envelope fails only as corrupted JSON");
    } catch (const TypeError &) {
    }
}

// The input as the plaintext of an envelope sealed under the key: what the
// parsers behind openJson see once a key is known.
void openAsPlaintext(const QByteArray &plaintext)
{
    const QString envelope = detail::sealWithNonce(kKey, plaintext, kLabel.toUtf8(), kNonce);
    const SecretBytes opened = fuzz::run(open(kKey, envelope, kLabel));
    fuzz::require(opened.view() == QByteArrayView(plaintext), "open gives back the sealed bytes");
    try {
        const Json object = fuzz::run(openJson(kKey, envelope, kLabel));
        fuzz::require(object.is_object(), "openJson gives an object");
        fuzz::requireJsonRoundTrip(object);
    } catch (const SealException &error) {
        fuzz::require(error.code() == u"corrupted", "sealed bytes that are not JSON are corrupted");
    } catch (const TypeError &) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > fuzz::kMaxInput)
        return -1;
    openAsEnvelope(fuzz::textOf(data, size));
    openAsPlaintext(fuzz::bytesOf(data, size));
    return 0;
}
