// Targets: filtering the vault list of 10 000 items for one keystroke
// <= 5 ms median; following one change of the app model (the list diffs
// its rows) well under a frame.

#include "big_vault.h"
#include "core/vault/item_list_model.h"

#include <benchmark/benchmark.h>

using namespace tavlik;

namespace {

// A person typing a search and deleting it again: each step is one keystroke.
void BM_FilterKeystroke10k(benchmark::State &state)
{
    BigVault vault;
    blockingWait(vault.model._finishUnlock(SecretBytes::copyOf(vault.vaultKey)));
    ItemListModel list(vault.model);
    const QStringList steps{QStringLiteral("e"),   QStringLiteral("ex"),
                            QStringLiteral("exa"), QStringLiteral("exam"),
                            QStringLiteral("exa"), QStringLiteral("ex"),
                            QStringLiteral("e"),   QString(),
                            QStringLiteral("4"),   QStringLiteral("42"),
                            QStringLiteral("421"), QStringLiteral("42"),
                            QStringLiteral("4"),   QString()};
    qsizetype step = 0;
    for (auto _ : state) {
        list.setQuery(steps.at(step));
        step = (step + 1) % steps.size();
        benchmark::DoNotOptimize(list.rowCount());
    }
}
BENCHMARK(BM_FilterKeystroke10k)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The list following a change of the model with nothing changed in the
// items (a setting, a timer): read the model, diff, no row touched.
void BM_ListSync10k(benchmark::State &state)
{
    BigVault vault;
    blockingWait(vault.model._finishUnlock(SecretBytes::copyOf(vault.vaultKey)));
    ItemListModel list(vault.model);
    for (auto _ : state)
        list.sync();
}
BENCHMARK(BM_ListSync10k)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace
