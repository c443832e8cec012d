/*
 * Seals bytes into base64 text envelopes with libsodium's XChaCha20-Poly1305 and opens them again,
 * binding the label's UTF-8 bytes as associated data. seal() draws a random nonce and passes it to
 * detail::sealWithNonce, which writes the version byte, the nonce, then the ciphertext with its
 * tag. open(), openSync() and openEnvelope() all end in openDecoded, which checks the length and
 * version before it decrypts. The JSON variants wrap these calls with dumpJson and parseJson and
 * require an object on both sides.
 */
#include "core/crypto/seal.h"
#include "core/json.h"

#include <sodium.h>

namespace tavlik {

namespace {

void requireKey(QByteArrayView key)
{
    if (key.size() != kSealKeyLength)
        throw InvalidArgument(QStringLiteral("seal key must be 32 bytes"));
}

const unsigned char *uchars(QByteArrayView bytes) { return reinterpret_cast<const unsigned char *>(bytes.data()); }

} // namespace

namespace detail {

QString sealWithNonce(QByteArrayView key, QByteArrayView plaintext, QByteArrayView aad, QByteArrayView nonce)
{
    requireKey(key);
    ensureSodium();
    // The AEAD output is the ciphertext followed by a 16-byte tag, so a 10-byte plaintext needs a
    // 26-byte buffer; the size is known in advance, so sealedLength is not read afterwards.
    QByteArray sealed(plaintext.size() + kSealTagLength, Qt::Uninitialized);
    unsigned long long sealedLength = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(reinterpret_cast<unsigned char *>(sealed.data()), &sealedLength,
                                               uchars(plaintext), size_t(plaintext.size()), uchars(aad),
                                               size_t(aad.size()), nullptr, uchars(nonce), uchars(key));
    const QByteArray version(1, kSealVersion);
    return encodeBase64(concatBytes({version, nonce, sealed}));
}

} // namespace detail

QCoro::Task<QString> seal(QByteArrayView key, QByteArrayView plaintext, QString label)
{
    requireKey(key);
    // A nonce must not repeat under one key, so each call draws 24 new random bytes.
    co_return detail::sealWithNonce(key, plaintext, label.toUtf8(), randomBytes(kSealNonceLength));
}

QCoro::Task<SecretBytes> open(QByteArrayView key, QString envelope, QString label)
{
    // The work runs synchronously inside the coroutine; nothing here moves it to another thread.
    co_return openSync(key, envelope, label);
}

namespace {

SecretBytes openDecoded(QByteArrayView key, const std::optional<QByteArray> &decoded, QByteArrayView aad)
{
    ensureSodium();
    // Rejecting anything shorter than kSealOverhead (41 bytes) keeps the slices below in range and
    // the plaintext size at zero or more; exactly 41 bytes is the envelope of an empty plaintext.
    // A failed base64 decode also reports "corrupted".
    if (!decoded || decoded->size() < kSealOverhead)
        throw SealException(QStringLiteral("corrupted"));
    const QByteArray &raw = *decoded;
    if (raw.at(0) != kSealVersion)
        throw SealException(QStringLiteral("unsupported_version"));

    const QByteArrayView nonce = QByteArrayView(raw).sliced(1, kSealNonceLength);
    const QByteArrayView sealed = QByteArrayView(raw).sliced(1 + kSealNonceLength);
    SecretBytes plaintext(sealed.size() - kSealTagLength);
    unsigned long long plaintextLength = 0;
    const int rc = crypto_aead_xchacha20poly1305_ietf_decrypt(plaintext.data(), &plaintextLength, nullptr,
                                                              uchars(sealed), size_t(sealed.size()), uchars(aad),
                                                              size_t(aad.size()), uchars(nonce), uchars(key));
    // The tag check fails the same way for a wrong key, a wrong label or altered bytes, so all
    // three report "wrong_key".
    if (rc != 0)
        throw SealException(QStringLiteral("wrong_key"));
    return plaintext;
}

} // namespace

SecretBytes openSync(QByteArrayView key, const QString &envelope, const QString &label)
{
    requireKey(key);
    return openDecoded(key, decodeBase64(envelope), label.toUtf8());
}

SecretBytes openEnvelope(QByteArrayView key, QByteArrayView envelope, QByteArrayView label)
{
    requireKey(key);
    return openDecoded(key, decodeBase64(envelope), label);
}

QCoro::Task<QString> sealJson(QByteArrayView key, Json object, QString label)
{
    if (!object.is_object())
        throw TypeError(QStringLiteral("sealJson needs a JSON object"));
    std::string text = dumpJson(object);
    // The text is copied into SecretBytes and the std::string is zeroed at once, so the only
    // plaintext copy left is one that wipes itself.
    const SecretBytes bytes(QByteArray(text.data(), qsizetype(text.size())));
    sodium_memzero(text.data(), text.size());
    co_return co_await seal(key, bytes, label);
}

QCoro::Task<Json> openJson(QByteArrayView key, QString envelope, QString label)
{
    co_return openJsonSync(key, envelope, label);
}

Json openJsonSync(QByteArrayView key, const QString &envelope, const QString &label)
{
    // `plaintext` wipes itself whichever way this returns.
    const SecretBytes plaintext = openSync(key, envelope, label);
    std::optional<Json> value = parseJson(plaintext);
    if (!value)
        throw SealException(QStringLiteral("corrupted"));
    if (!value->is_object())
        throw TypeError(QStringLiteral("sealed JSON is not an object"));
    return std::move(*value);
}

} // namespace tavlik
