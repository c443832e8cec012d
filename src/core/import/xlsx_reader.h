#pragma once

#include "core/import/csv.h"

#include <QByteArray>

namespace tavlik {

// The rows of the first sheet (in workbook order) that has a non-blank row,
// each row ending with its last cell that has text (rows are not padded to
// the widest). Throws FormatError for bytes that are not a workbook, a
// damaged archive, a workbook that unpacks to more than 200 MiB or holds more
// than 2 million cells ("zip bomb"), a cell beyond column XFD, or a workbook
// without sheets ("Corrupted Excel file.").
RowTable readXlsxRows(const QByteArray &bytes);

} // namespace tavlik
