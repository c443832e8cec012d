#pragma once

#include "core/import/csv.h"

#include <QByteArray>

namespace tavlik {

// The rows of the first sheet (in workbook order) that has a non-blank row,
// every row as wide as the sheet. Throws FormatError for bytes that are not a
// workbook, a damaged archive, an oversized part ("zip bomb") or a workbook
// without sheets ("Corrupted Excel file.").
RowTable readXlsxRows(const QByteArray &bytes);

} // namespace tavlik
