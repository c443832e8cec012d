/*
 * Chooses the reader for an import file and returns candidates for the import screen. The choice
 * is a workbook by name, else an encrypted export by content, else delimited text. Encrypted
 * exports first ask for a passphrase through the caller's question. The passphrase is wiped before
 * any result or error leaves.
 */
#include "core/import/import_file.h"

#include "core/crypto/bytes.h"
#include "core/errors.h"
#include "core/export/tvk_file.h"
#include "core/import/csv.h"
#include "core/import/xlsx_reader.h"
#include "core/import/zb_import.h"
#include "core/json.h"

namespace tavlik {

namespace {

// An own export's items as candidates "tvk-0", "tvk-1"… of their own type.
ImportResult candidatesOf(QList<ItemData> items)
{
    // Items from the app's own export need no column mapping, so nothing is ever skipped.
    ImportResult result{ImportFormat::tavlik, {}, 0};
    result.candidates.reserve(items.size());
    for (qsizetype i = 0; i < items.size(); ++i) {
        result.candidates.append({QStringLiteral("tvk-%1").arg(i), items[i], items[i].type});
        // Wiped once its copy is in the candidate, so the list passed in keeps no secret.
        items[i].wipe();
    }
    return result;
}

} // namespace

QCoro::Task<std::optional<ImportResult>> readImportFile(QString fileName, QByteArray bytes, PassphraseQuestion ask)
{
    // The size limit is checked before any parsing. 128 << 20 bytes is 128 MiB.
    if (bytes.size() > kMaxImportFileBytes)
        throw FormatError(QStringLiteral("the file is larger than %1 MiB").arg(kMaxImportFileBytes >> 20));
    if (fileName.toLower().endsWith(QStringLiteral(".xlsx")))
        co_return mapRows(readXlsxRows(bytes));
    // The app's own format is tested first, so a file that both tests accept is read as a .tvk.
    const bool ownExport = TvkFile::peek(bytes).has_value();
    if (!ownExport && !ZbImport::looksLike(bytes))
        co_return mapRows(parseCsv(decodeImportText(bytes)));

    QCoro::Task<std::optional<QString>> asking = ask(ownExport ? EncryptedExport::tavlik : EncryptedExport::zembrolt);
    std::optional<QString> passphrase = co_await asking;
    if (!passphrase)
        co_return std::nullopt;
    std::optional<ImportResult> result;
    // The failure is kept instead of letting it escape, so the passphrase below is zeroed on both
    // the success and the error path before the exception is rethrown.
    std::exception_ptr failure;
    try {
        if (ownExport) {
            QCoro::Task<QList<ItemData>> reading = TvkFile::read(bytes, *passphrase);
            result = candidatesOf(co_await reading);
        } else {
            QCoro::Task<ImportResult> reading = ZbImport::read(bytes, *passphrase);
            result = co_await reading;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    zeroString(&*passphrase);
    if (failure)
        std::rethrow_exception(failure);
    co_return result;
}

} // namespace tavlik
