// Excel workbooks: the archive, and the XML parts inside a well-formed one.

#include "core/errors.h"
#include "core/import/import_mapper.h"
#include "core/import/xlsx_reader.h"
#include "fuzz_support.h"
#include "support/xlsx_builder.h"

using namespace tavlik;

namespace {

// The parts an input holds when it is not an archive, separated by NUL bytes.
const char *const kParts[] = {"xl/workbook.xml", "xl/_rels/workbook.xml.rels", "xl/worksheets/sheet1.xml",
                              "xl/sharedStrings.xml", "xl/styles.xml"};

void read(const QByteArray &bytes)
{
    RowTable rows;
    try {
        rows = readXlsxRows(bytes);
    } catch (const FormatError &) {
        return;
    }
    for (const QStringList &row : rows) {
        fuzz::require(row.size() <= 16384, "no cell beyond column XFD");
        fuzz::require(!row.isEmpty() && !row.last().isEmpty(), "a row ends with its last cell that has text");
    }
    fuzz::exerciseImport(mapRows(rows));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > fuzz::kMaxInput)
        return -1;
    const QByteArray bytes = fuzz::bytesOf(data, size);
    read(bytes);
    if (bytes.startsWith("PK"))
        return 0;
    // Zipped here, so that the XML readers see every change to a part.
    test::ZipParts parts;
    const QList<QByteArray> texts = bytes.split('\0');
    for (qsizetype i = 0; i < texts.size() && i < qsizetype(std::size(kParts)); ++i)
        parts.append({QString::fromLatin1(kParts[i]), texts[i]});
    read(test::zipOf(parts));
    return 0;
}
