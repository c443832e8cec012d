// Delimited import files: decoding, the delimiter guess, parsing and mapping.

#include "core/errors.h"
#include "core/import/csv.h"
#include "core/import/import_mapper.h"
#include "fuzz_support.h"

using namespace tavlik;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > fuzz::kMaxInput)
        return -1;
    // decodeImportText refuses some byte sequences with FormatError. That refusal is an expected
    // outcome, not a finding.
    QString text;
    try {
        text = decodeImportText(fuzz::bytesOf(data, size));
    } catch (const FormatError &) {
        return 0;
    }
    const RowTable rows = parseCsv(text);
    for (const QStringList &row : rows) {
        bool blank = true;
        for (const QString &cell : row)
            blank = blank && cell.trimmed().isEmpty();
        fuzz::require(!blank, "no blank row is kept");
    }
    const ImportResult result = mapRows(rows);
    // The first row is not counted, so each later row must be exactly one candidate or one skipped
    // row. An empty table is exempt, since its size less one would be -1.
    fuzz::require(rows.isEmpty() || result.candidates.size() + result.skipped == rows.size() - 1,
                  "every data row is a candidate or skipped");
    fuzz::exerciseImport(result);
    return 0;
}
