#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace tavlik {

// A table of texts: rows of cells, the first row holding the headers. Rows
// keep their own lengths; no row is blank (all cells empty after trimming).
using RowTable = QList<QStringList>;

// The one-character delimiter of the first non-blank line: the most frequent
// of ",", ";", tab and "|", earlier ones winning ties.
QChar sniffDelimiter(QStringView text);

// Delimited text with double quotes (quotes may open anywhere in a field and
// span lines; "" inside quotes is one quote), CR, LF or CRLF line ends, a
// leading byte-order mark dropped and blank rows dropped. Never fails.
RowTable parseCsv(QStringView text);

// The text of an import file; throws FormatError when the bytes are not
// UTF-8, so nothing is imported with garbled characters.
QString decodeImportText(const QByteArray &bytes);

} // namespace tavlik
