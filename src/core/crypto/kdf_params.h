#pragma once

#include "core/json_fwd.h"

#include <QByteArray>
#include <QString>

namespace tavlik {

// How a password is stretched: stored in the vault file and the export file,
// exchanged with the sync service, handed to Argon2id.
struct KdfParams {
    QString algo = QStringLiteral("argon2id");
    int m = 0; // memory cost in KiB
    int t = 0; // passes
    int p = 1; // lanes

    // {"algo", "m", "t", "p"} in that order.
    Json toJson() const;
    // "algo" absent or null gives "argon2id", "p" absent or null gives 1;
    // "m" and "t" are required. Numbers are truncated to integers. Throws
    // TypeError for a missing member or a value of the wrong type. The
    // algorithm name is not checked here but when a derivation is asked for.
    static KdfParams fromJson(const Json &json);
    QString toString() const;

    // What any derivation accepts: every vault we write lies well inside, and
    // a hostile file cannot make us spend more than 1 GiB and 10 passes.
    static constexpr int kMaxMemoryKiB = 1 << 20;
    static constexpr int kMaxPasses = 10;
    static constexpr int kMaxLanes = 16;
    // Throws KdfException, before any work, when 8·p ≤ m ≤ 1 GiB, 1 ≤ t ≤ 10
    // or 1 ≤ p ≤ 16 does not hold.
    void requireWithinBounds() const;

    bool operator==(const KdfParams &) const = default;
};

// Parameters with their salt: the "kdf" member of the vault file and of the
// export files ({"algo", "m", "t", "p", "salt"}, the salt in base64).
struct SaltedKdf {
    KdfParams params;
    QByteArray salt;

    Json toJson() const;
    static constexpr qsizetype kMinSaltLength = 16;

    // Reads the "kdf" member of `file`; TypeError when it is missing or
    // mistyped, FormatError when the salt is not base64, KdfException when the
    // costs are out of bounds or the salt is shorter than 16 bytes.
    static SaltedKdf fromMember(const Json &file);
};

// The parameters of every new salt: Argon2id, 64 MiB, 3 passes, 4 lanes.
inline const KdfParams defaultKdf{QStringLiteral("argon2id"), 65536, 3, 4};

} // namespace tavlik
