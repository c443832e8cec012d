#pragma once

#include "core/crypto/kdf_params.h"
#include "core/json_fwd.h"
#include "core/ordered_map.h"
#include "core/timestamp.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace tavlik {

// One stored item: its sealed blob and its sync and trash state.
struct VaultEntry {
    QString id;
    QString blob;         // the sealed item; "" when the stored entry had none
    qint64 revision = 0;  // service revision of the last push or pull; 0 when never
    bool deleted = false; // in the trash
    std::optional<Timestamp> deletedAt;
    Timestamp updatedAt{}; // last local change

    // {"id", "blob", "revision", "deleted", "deleted_at"?, "updated_at"}.
    Json toJson() const;
    // "id" is required; an unreadable "updated_at" reads as now.
    static VaultEntry fromJson(const Json &json);

    bool operator==(const VaultEntry &) const = default;
};

inline constexpr char kVaultFormat[] = "norvask-local-vault";

// The whole vault file in memory. Nothing here is readable without the master
// password or the recovery key.
struct VaultDocument {
    KdfParams kdf;
    QByteArray salt;
    QString vaultKeySealed;
    std::optional<QString> vaultKeyRecovery;
    std::optional<QString> recoveryAuth;
    qint64 revision = 0;
    std::optional<QString> accountEmail;
    std::optional<QString> deviceId;
    OrderedMap<QString, VaultEntry> entries; // live and trashed, in insertion order
    OrderedSet<QString> dirty;               // changed here, not yet pushed

    // The file's object, keys in the file's order; "dirty" sorted.
    Json toJson() const;
    // Throws FormatError for another "format" ("not a tavlik vault") or a salt
    // that is not base64, TypeError for a missing or mistyped member. A
    // repeated item id keeps its first position and its last values.
    static VaultDocument fromJson(const Json &json);
    // The document in the bytes of a vault file; nothing when they hold only
    // blanks. Throws FormatError for bytes that are not UTF-8 JSON, TypeError
    // for JSON that is not an object, and what fromJson() throws.
    static std::optional<VaultDocument> fromFileBytes(const QByteArray &bytes);

    bool operator==(const VaultDocument &) const = default;

private:
    // Every member but "items", as fromJson() reads them.
    static VaultDocument fromHead(const Json &json);
};

} // namespace tavlik
