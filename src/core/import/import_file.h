#pragma once

#include "core/import/import_mapper.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace tavlik {

// The encrypted exports an import reads with a passphrase.
enum class EncryptedExport { tavlik, zembrolt };

// Asks the passphrase of an encrypted export; nothing: the person cancelled.
using PassphraseQuestion = std::function<QCoro::Task<std::optional<QString>>(EncryptedExport)>;

// The largest import file read (a workbook's contents have their own budget).
inline constexpr qint64 kMaxImportFileBytes = 128 << 20;

// Reads an import file, first match wins: a workbook by its name (".xlsx",
// any case), then the two encrypted exports by their content (their
// passphrase asked), else delimited text. Nothing when a passphrase question
// was cancelled. Throws SealException for a wrong passphrase or a damaged
// export, and FormatError, TypeError, KdfException or the readers' errors
// for an unreadable file. The passphrase is wiped.
QCoro::Task<std::optional<ImportResult>> readImportFile(QString fileName, QByteArray bytes, PassphraseQuestion ask);

} // namespace tavlik
