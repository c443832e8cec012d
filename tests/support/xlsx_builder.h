#pragma once

// Builds zip archives and small XLSX workbooks for the reader's tests and
// benchmark.

#include <QByteArray>
#include <QList>
#include <QString>

#include <utility>

namespace tavlik::test {

using ZipParts = QList<std::pair<QString, QByteArray>>;

QByteArray zipOf(const ZipParts &parts);

// One sheet per entry of `sheetRows` (the <row> elements of its sheetData),
// in workbook order, with these shared strings (<si> elements). Cell styles:
// 0 general, 1 date, 2 custom date-time, 3 time, 4 custom "0.00".
QByteArray workbook(const QList<QByteArray> &sheetRows, const QByteArray &shared = {}, bool date1904 = false);

} // namespace tavlik::test
