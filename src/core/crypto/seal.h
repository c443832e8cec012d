#pragma once

#include "core/crypto/bytes.h"
#include "core/errors.h"
#include "core/json_fwd.h"

#include <QCoroTask>
#include <QString>

namespace tavlik {

// Labels bound to sealed envelopes as associated data. A label is
// authenticated but not stored: an envelope opens only under its own label.
namespace sealLabels {
inline constexpr char vaultKey[] = "norvask/vaultkey/v1";
inline constexpr char vaultKeyRecovery[] = "norvask/vaultkey-recovery/v1";
inline constexpr char recoveryAuth[] = "norvask/recovery-auth/v1";
inline constexpr char exportFile[] = "norvask/export/v1";
inline constexpr char siblingExport[] = "cavrenne/export/v1";
} // namespace sealLabels

// Per-item labels: an item's envelopes cannot be moved to another id.
struct SealAad {
    static QString item(const QString &id) { return QStringLiteral("norvask/item/v1|") + id; }
    static QString itemKey(const QString &id) { return QStringLiteral("norvask/itemkey/v1|") + id; }
};

// Why an envelope did not open: "corrupted", "unsupported_version" or
// "wrong_key" (a wrong key, a wrong label and altered bytes look the same).
class SealException : public TypedError {
public:
    explicit SealException(QString code) : TypedError(QStringLiteral("SealException"), std::move(code)) {}
    const QString &code() const { return field(); }
};

inline constexpr qsizetype kSealKeyLength = 32;
inline constexpr qsizetype kSealNonceLength = 24;
inline constexpr qsizetype kSealTagLength = 16;
inline constexpr char kSealVersion = 1;
// version + nonce + tag: the size of an envelope of an empty plaintext.
inline constexpr qsizetype kSealOverhead = 1 + kSealNonceLength + kSealTagLength;

// XChaCha20-Poly1305 under a 32-byte key with a fresh nonce; the envelope is
// base64 of version(1) || nonce(24) || ciphertext || tag(16).
QCoro::Task<QString> seal(QByteArrayView key, QByteArrayView plaintext, QString label);
// The plaintext, owned (and wiped) by the caller. Throws SealException.
QCoro::Task<SecretBytes> open(QByteArrayView key, QString envelope, QString label);
// open() and openJson() for worker threads: the same rules, done at once.
SecretBytes openSync(QByteArrayView key, const QString &envelope, const QString &label);
// openSync() of an envelope's base64 and a label as UTF-8 bytes, as the item
// codec reads them from a blob.
SecretBytes openEnvelope(QByteArrayView key, QByteArrayView envelope, QByteArrayView label);
Json openJsonSync(QByteArrayView key, const QString &envelope, const QString &label);
// seal() of the compact JSON text of an object.
QCoro::Task<QString> sealJson(QByteArrayView key, Json object, QString label);
// The object sealed by sealJson(). Invalid UTF-8 or JSON is "corrupted"; valid
// JSON that is not an object is a TypeError. The plaintext is wiped.
QCoro::Task<Json> openJson(QByteArrayView key, QString envelope, QString label);

namespace detail {
// seal() with given associated-data bytes (a label's UTF-8) and nonce; seal()
// draws the nonce, known-answer tests fix it.
QString sealWithNonce(QByteArrayView key, QByteArrayView plaintext, QByteArrayView aad, QByteArrayView nonce);
} // namespace detail

} // namespace tavlik
