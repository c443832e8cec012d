#pragma once

#include "core/import/csv.h"
#include "core/vault/item_data.h"

#include <QList>
#include <QString>

#include <array>
#include <utility>

namespace tavlik {

// Who wrote an import file (shown in the import summary; changes nothing).
enum class ImportFormat {
    bitwarden,
    onePassword,
    chrome,
    applePasswords,
    keepass,
    lastpass,
    dashlane,
    tavlik,
    zembrolt,
    generic
};

QString importFormatLabel(ImportFormat format);

// The logical columns the mapper knows, in matching order.
enum class ImportColumn {
    name,
    url,
    username,
    password,
    notes,
    totp,
    host,
    port,
    email,
    privateKey,
    publicKey,
    passphrase,
    token,
    service,
    seed,
    address,
    network,
    pin,
    type,
    folder,
    serverIn,
    serverOut,
};
inline constexpr int kImportColumnCount = int(ImportColumn::serverOut) + 1;

// One data row's cells by logical column, trimmed; "" for unmapped columns.
using RowCells = std::array<QString, kImportColumnCount>;
// Header position of each logical column, -1 when none.
using ColumnMap = std::array<int, kImportColumnCount>;

// One proposed item.
struct ImportCandidate {
    QString id; // "row-<n>" / "zb-<id>"; unique in its result
    ItemData data;
    ItemType type = ItemType::secureNote; // detected type: the group it is listed in

    // Gives `data` another type: fields outside the new type's schema become
    // "key: value" lines of "notes" ("body" for a secure note).
    void retype(ItemType newType);
};

struct ImportResult {
    ImportFormat format = ImportFormat::generic;
    QList<ImportCandidate> candidates;
    int skipped = 0; // rows or items dropped because they hold no secret

    // Candidates grouped by detected type, types in order of first appearance.
    QList<std::pair<ItemType, QList<ImportCandidate>>> byType() const;
};

// Maps another password manager's export (first row: headers) to candidates.
ImportResult mapRows(const RowTable &rows);

ImportFormat detectFormat(const QStringList &header);
ColumnMap _mapColumns(const QStringList &header);
QString _norm(const QString &text);
ItemType _inferType(const RowCells &cells);
QString _nameFrom(const RowCells &cells);
bool _looksLikeMailProvider(const QString &url);
QString _totpSecret(const QString &text);
QString _hostFromUrl(const QString &url);

} // namespace tavlik
