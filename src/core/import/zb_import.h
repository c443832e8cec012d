#pragma once

#include "core/export/tvk_file.h"
#include "core/import/import_mapper.h"
#include "core/json_fwd.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

namespace tavlik {

// Reads the encrypted export of the sibling product Zembrolt (and its earlier
// names): hosts, identities, SSH keys, database connections, code-hosting
// accounts, AI keys and snippets become import candidates.
struct ZbImport {
    // The bytes are such an export (by their "format"); never throws.
    static bool looksLike(const QByteArray &bytes);
    // Throws FormatError ("not a Zembrolt export"), TypeError, KdfException or
    // SealException ("wrong_key" for another passphrase).
    static QCoro::Task<ImportResult> read(QByteArray bytes, QString passphrase);
    // What read() takes from the bytes before any key is derived. Throws
    // FormatError, KdfException or TypeError like read().
    static SealedExport sealedPart(const QByteArray &bytes);
    // The candidates of the opened payload ({"items": […]}). Throws TypeError.
    static ImportResult fromPayload(const Json &payload);
};

// Maps the opened source items (the payload's "items" array).
ImportResult mapZembroltItems(const Json &items);

} // namespace tavlik
