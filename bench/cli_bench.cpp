// Target: "tavlik-cli list --json" on a 10 000-item vault with the default key
// derivation, whole process (start, load, Argon2id, opening every item,
// output) <= 600 ms. BM_DefaultKdf is the derivation alone, for its share.

#include "big_vault.h"
#include "core/crypto/key_derivation.h"

#include <QProcess>

#include <benchmark/benchmark.h>

using namespace tavlik;

namespace {

void BM_CliListJson10k(benchmark::State &state)
{
    BigVault vault(defaultKdf);
    for (auto _ : state) {
        QProcess cli;
        cli.start(QStringLiteral(TAVLIK_CLI),
                  {QStringLiteral("--vault"), vault.store.file(), QStringLiteral("--password-stdin"),
                   QStringLiteral("list"), QStringLiteral("--json")});
        cli.write("pw\n");
        cli.closeWriteChannel();
        cli.waitForFinished(60000);
        const QByteArray out = cli.readAllStandardOutput();
        if (cli.exitCode() != 0 || out.count("\"id\"") != 10000)
            state.SkipWithError("tavlik-cli list failed");
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_CliListJson10k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_DefaultKdf(benchmark::State &state)
{
    const QByteArray salt(16, 'x');
    for (auto _ : state)
        benchmark::DoNotOptimize(blockingWait(deriveMasterKeys(salt, QStringLiteral("pw"), defaultKdf)));
}
BENCHMARK(BM_DefaultKdf)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace
