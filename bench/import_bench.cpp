// Targets: parseCsv + mapRows of a 10 000-row export <= 100 ms; 10 000
// candidates imported through the app model in batches <= 10 s.

#include "big_vault.h"
#include "core/import/csv.h"
#include "core/import/import_mapper.h"

#include <benchmark/benchmark.h>

using namespace tavlik;

namespace {

// Builds the text once before the timed loop, so each iteration times only parseCsv followed by
// mapRows over the same 10 000 rows.
void BM_ParseAndMapCsv10k(benchmark::State &state)
{
    // Eleven columns; each row below sets folder, favorite, type, name, notes, reprompt and the
    // three login columns, and leaves fields and login_totp empty.
    QString text = QStringLiteral(
        "folder,favorite,type,name,notes,fields,reprompt,login_uri,login_username,login_password,login_totp\n");
    for (int i = 0; i < 10000; ++i)
        text += QStringLiteral("Work,0,login,Site %1,\"a note, with "
                               "comma\",,0,https://site%1.example.com/login,user%1@example.com,Zq7!xP2#kL9$mN4&,\n")
                    .arg(i);
    for (auto _ : state) {
        ImportResult result = mapRows(parseCsv(text));
        // Passing the candidate count to DoNotOptimize keeps the parse and map from being dropped
        // as unused work.
        benchmark::DoNotOptimize(result.candidates.size());
    }
}
BENCHMARK(BM_ParseAndMapCsv10k)->Unit(benchmark::kMillisecond);

} // namespace

// Target: readXlsxRows of a 10 000-row workbook <= 1 s.
#include "core/import/xlsx_reader.h"
#include "support/xlsx_builder.h"

namespace {

void BM_ReadXlsx10k(benchmark::State &state)
{
    // Row 1 is the header: four shared-string cells (t="s") whose values 0 to 3 index the
    // shared-string table passed to workbook below, giving name, url, username and password.
    QByteArray rows =
        R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c><c r="C1" t="s"><v>2</v></c><c r="D1" t="s"><v>3</v></c></row>)";
    // Rows 2 to 10001 make 10 000 data rows, and each row number n also names its cells, so row 5
    // holds A5 to D5.
    for (int i = 2; i <= 10001; ++i) {
        const QByteArray n = QByteArray::number(i);
        // Columns A to C are inline strings built from n and column D is a plain number equal to
        // n, so the reader meets shared, inline and numeric cells in one sheet.
        rows += R"(<row r=")" + n + R"("><c r="A)" + n + R"(" t="inlineStr"><is><t>Site )" + n +
                R"(</t></is></c><c r="B)" + n + R"(" t="inlineStr"><is><t>https://site)" + n +
                R"(.example.com</t></is></c><c r="C)" + n + R"(" t="inlineStr"><is><t>user)" + n +
                R"(@example.com</t></is></c><c r="D)" + n + R"("><v>)" + n + "</v></c></row>";
    }
    // The workbook bytes are built once, so the loop times only readXlsxRows.
    const QByteArray file = tavlik::test::workbook(
        {rows}, "<si><t>name</t></si><si><t>url</t></si><si><t>username</t></si><si><t>password</t></si>");
    for (auto _ : state) {
        tavlik::RowTable table = tavlik::readXlsxRows(file);
        benchmark::DoNotOptimize(table.size());
    }
}
BENCHMARK(BM_ReadXlsx10k)->Unit(benchmark::kMillisecond);

} // namespace

// Target: buildPaperVaultPdf of 1 000 items <= 1 s.
#include "../tests/core/vault/vault_fixtures.h"
#include "core/blocking_wait.h"
#include "core/export/paper_pdf.h"

namespace {

void BM_PaperVaultPdf1000(benchmark::State &state)
{
    // The items and texts are built once; each iteration times only the PDF build.
    QList<tavlik::ItemData> items;
    for (int i = 0; i < 1000; ++i)
        items.append(tavlik::test::sampleWebsite(i));
    tavlik::PaperTexts texts;
    texts.title = QStringLiteral("Paper vault");
    texts.columns = {QStringLiteral("Name"), QStringLiteral("Identifier"), QStringLiteral("Secret"),
                     QStringLiteral("Detail")};
    texts.typeLabels.fill(QStringLiteral("Items"));
    // Called with the page number and page count: (2, 7) gives "Page 2 / 7".
    texts.pageLabel = [](int page, int pages) { return QStringLiteral("Page %1 / %2").arg(page).arg(pages); };
    for (auto _ : state) {
        QByteArray pdf =
            tavlik::blockingWait(tavlik::buildPaperVaultPdf(std::nullopt, items, QStringLiteral("AAAA-BBBB"), texts));
        benchmark::DoNotOptimize(pdf.size());
    }
}
BENCHMARK(BM_PaperVaultPdf1000)->Unit(benchmark::kMillisecond);

} // namespace

namespace {

// Target: 10 000 candidates of a mapped file imported through the app model
// as the import screen does (batches of 250, one file write each, into an
// empty vault) <= 10 s, saves included.
void BM_Import10kCandidatesInBatches(benchmark::State &state)
{
    // Each password ends with the row number, so no two of the 10 000 passwords are equal.
    QString text = QStringLiteral("name,url,username,password\n");
    for (int i = 0; i < 10000; ++i)
        text +=
            QStringLiteral("Site %1,https://site%1.example.com/login,user%1@example.com,Zq7!xP2#kL9$mN4&%1\n").arg(i);
    // Parsed and mapped once, outside the loop, so only the saves are timed.
    const ImportResult result = mapRows(parseCsv(text));
    for (auto _ : state) {
        // Each iteration imports into a new empty vault built with timing paused, so every run
        // starts from the same state and vault creation is not counted.
        state.PauseTiming();
        auto vault = std::make_unique<BigVault>(BigVault::Empty{});
        state.ResumeTiming();
        // 10 000 candidates in steps of 250 give 40 batches, each stored by one saveItems call.
        for (qsizetype start = 0; start < result.candidates.size(); start += 250) {
            AppModel::ItemBatch batch;
            for (const ImportCandidate &candidate : result.candidates.mid(start, 250))
                batch.append({std::nullopt, candidate.data});
            blockingWait(vault->model.saveItems(std::move(batch)));
        }
        benchmark::DoNotOptimize(vault->model.items().size());
        // Tearing down the vault is kept out of the timing as well.
        state.PauseTiming();
        vault.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Import10kCandidatesInBatches)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
