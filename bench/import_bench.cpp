// Target: parseCsv + mapRows of a 10 000-row export <= 100 ms.

#include "core/import/csv.h"
#include "core/import/import_mapper.h"

#include <benchmark/benchmark.h>

using namespace tavlik;

namespace {

void BM_ParseAndMapCsv10k(benchmark::State &state)
{
    QString text = QStringLiteral("folder,favorite,type,name,notes,fields,reprompt,login_uri,login_username,login_password,login_totp\n");
    for (int i = 0; i < 10000; ++i)
        text += QStringLiteral("Work,0,login,Site %1,\"a note, with comma\",,0,https://site%1.example.com/login,user%1@example.com,Zq7!xP2#kL9$mN4&,\n").arg(i);
    for (auto _ : state) {
        ImportResult result = mapRows(parseCsv(text));
        benchmark::DoNotOptimize(result.candidates.size());
    }
}
BENCHMARK(BM_ParseAndMapCsv10k)->Unit(benchmark::kMillisecond);

} // namespace
