#pragma once

#include "core/crypto/bytes.h"
#include "core/crypto/kdf_params.h"
#include "core/json_fwd.h"
#include "core/vault/item_data.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace tavlik {

// What an encrypted export (.tvk and .zb) holds outside its envelope: how to
// derive the key, and the envelope.
struct SealedExport {
    SaltedKdf kdf;
    QString envelope;
};

// The app's own encrypted export (".tvk"): an indented JSON document that
// says how to derive the key, and one envelope holding every item.
struct TvkFile {
    static constexpr char kFormat[] = "tavlik-export";

    // Seals the items under a key derived from the passphrase (Argon2id with
    // `params`, defaultKdf unless a test asks for less).
    static QCoro::Task<QByteArray> write(QList<ItemData> items, QString passphrase, KdfParams params = defaultKdf);
    // Throws FormatError ("not a Tavlik export", or not JSON), KdfException,
    // SealException ("wrong_key" for another passphrase) or TypeError.
    static QCoro::Task<QList<ItemData>> read(QByteArray bytes, QString passphrase);
    // The outer object when the bytes are such an export; never throws.
    static std::optional<Json> peek(const QByteArray &bytes);
    // What read() takes from the bytes before any key is derived. Throws
    // FormatError, KdfException or TypeError like read().
    static SealedExport sealedPart(const QByteArray &bytes);
    // The items of the opened payload ({"items": […]}). Throws TypeError.
    static QList<ItemData> itemsOf(const Json &payload);

    // "tavlik-2024-05-01.tvk" for the local date of `when`.
    static QString fileName(const QDateTime &when);
};

// The key of an encrypted export (.tvk and .zb): Argon2id of the normalised
// passphrase with the file's parameters and salt.
QCoro::Task<SecretBytes> deriveExportKey(SaltedKdf kdf, QString passphrase);

} // namespace tavlik
