#pragma once

#include "core/crypto/bytes.h"
#include "core/crypto/kdf_params.h"
#include "core/errors.h"

#include <QCoroTask>
#include <QString>

namespace tavlik {

// HKDF labels ("info") of the key hierarchy.
namespace hkdfLabels {
inline constexpr char auth[] = "norvask/auth/v1";
inline constexpr char wrap[] = "norvask/wrap/v1";
inline constexpr char recoveryAuth[] = "norvask/recovery-auth/v1";
inline constexpr char recoveryWrap[] = "norvask/recovery-wrap/v1";
} // namespace hkdfLabels

class KdfException : public TypedError {
public:
    explicit KdfException(QString message) : TypedError(QStringLiteral("KdfException"), std::move(message)) {}
    const QString &message() const { return field(); }
};

// The two keys expanded from a master password. Both are wiped by dispose()
// and, at the latest, when the object is destroyed.
struct MasterKeys {
    SecretBytes authKey; // proves the password to the sync service
    SecretBytes wrapKey; // seals the vault key

    void dispose()
    {
        authKey.wipe();
        wrapKey.wipe();
    }
    static QString toString() { return QStringLiteral("MasterKeys(redacted)"); }
};

// NFKC, then UTF-8. Nothing is trimmed or case-folded.
SecretBytes normalizePassword(const QString &text);

// Argon2id v0x13 with a 32-byte tag, computed on a background worker so the
// event loop stays free. Throws KdfException for another algorithm (before any
// work) or when the primitive rejects the parameters.
QCoro::Task<SecretBytes> argon2id(KdfParams params, QByteArrayView password, QByteArrayView salt);

// Faults in the memory of the next derivation with these parameters on a
// thread of its own, so that the system's zeroing of its pages (a large share
// of a derivation's time on virtual machines) overlaps other work, such as
// reading the vault file, instead of the derivation. A derivation of another
// size drops it; an unused block goes with the process. Parameters out of bounds are
// ignored.
void prepareKdfMemory(const KdfParams &params);

// HKDF-SHA256 (RFC 5869) with an empty salt and the label as info, 32 bytes.
QCoro::Task<SecretBytes> hkdfSha256(QByteArrayView inputKey, QString label);

// Password -> NFKC UTF-8 -> Argon2id -> HKDF into authKey and wrapKey. The
// password bytes and the master key are wiped on every path.
QCoro::Task<MasterKeys> deriveMasterKeys(QByteArray salt, QString password, KdfParams params);

namespace detail {
// The blocking primitive behind argon2id(), with RFC 9106's optional secret
// and associated data. Returns libargon2's status code; writes 32 bytes to
// `out` on success. Runs on whatever thread calls it.
int argon2idBlocking(QByteArrayView password, QByteArrayView salt, int m, int t, int p, SecretBytes &out,
                     QByteArrayView secret = {}, QByteArrayView ad = {});
// Whether a block made by prepareKdfMemory() waits for its derivation, and
// how many derivations have taken one.
bool kdfMemoryPrepared();
int kdfMemoryBlocksTaken();
} // namespace detail

} // namespace tavlik
