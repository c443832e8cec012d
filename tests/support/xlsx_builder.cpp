#include "support/xlsx_builder.h"

#include <QBuffer>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

namespace tavlik::test {

QByteArray zipOf(const ZipParts &parts)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    QuaZip zip(&buffer);
    if (!zip.open(QuaZip::mdCreate))
        qFatal("cannot create a zip");
    for (const auto &[name, content] : parts) {
        QuaZipFile file(&zip);
        file.open(QIODevice::WriteOnly, QuaZipNewInfo(name));
        file.write(content);
        file.close();
    }
    zip.close();
    return bytes;
}

static QByteArray sheetXml(const QByteArray &rows)
{
    return R"(<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)" +
           rows + "</sheetData></worksheet>";
}

// A workbook with the given sheets (in workbook order), shared strings and styles.
QByteArray workbook(const QList<QByteArray> &sheetRows, const QByteArray &shared, bool date1904)
{
    QByteArray sheets, rels;
    ZipParts parts;
    for (int i = 0; i < sheetRows.size(); ++i) {
        const QByteArray n = QByteArray::number(i + 1);
        sheets += R"(<sheet name="S)" + n + R"(" sheetId=")" + n + R"(" r:id="rId)" + n + R"("/>)";
        rels +=
            R"(<Relationship Id="rId)" + n +
            R"(" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet)" +
            n + R"(.xml"/>)";
        parts.append({QString::fromLatin1("xl/worksheets/sheet" + n + ".xml"), sheetXml(sheetRows[i])});
    }
    parts.append(
        {QStringLiteral("xl/workbook.xml"),
         R"(<?xml version="1.0"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)" +
             QByteArray(date1904 ? R"(<workbookPr date1904="1"/>)" : "") + "<sheets>" + sheets +
             "</sheets></workbook>"});
    parts.append(
        {QStringLiteral("xl/_rels/workbook.xml.rels"),
         R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)" +
             rels + "</Relationships>"});
    parts.append({QStringLiteral("xl/sharedStrings.xml"),
                  R"(<?xml version="1.0"?><sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)" +
                      shared + "</sst>"});
    // Styles: 0 general, 1 date (14), 2 custom date-time, 3 time (21), 4 custom "0.00".
    parts.append(
        {QStringLiteral("xl/styles.xml"),
         R"(<?xml version="1.0"?><styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
         R"(<numFmts count="2"><numFmt numFmtId="164" formatCode="yyyy\-mm\-dd hh:mm"/><numFmt numFmtId="165" formatCode="0.00"/></numFmts>)"
         R"(<cellXfs count="5"><xf numFmtId="0"/><xf numFmtId="14"/><xf numFmtId="164"/><xf numFmtId="21"/><xf numFmtId="165"/></cellXfs></styleSheet>)"});
    return zipOf(parts);
}

} // namespace tavlik::test
