// Targets: unlocking a 10 000-item vault without the key derivation
// (_finishUnlock) <= 150 ms; saveItem in a 10 000-item vault <= 80 ms median
// (it seals the item and rewrites the whole file). An import of 1 000 items
// into it is one batch: sealing 1 000 items and one write of the file.

#include "big_vault.h"

#include <benchmark/benchmark.h>

using namespace tavlik;

namespace {

void BM_FinishUnlock10k(benchmark::State &state)
{
    BigVault vault;
    for (auto _ : state) {
        blockingWait(vault.model._finishUnlock(SecretBytes::copyOf(vault.vaultKey)));
        state.PauseTiming();
        vault.model.lock();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FinishUnlock10k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_SaveItemIn10k(benchmark::State &state)
{
    BigVault vault;
    blockingWait(vault.model._finishUnlock(SecretBytes::copyOf(vault.vaultKey)));
    const QString id = vault.model.items().keys().first();
    ItemData item = *vault.model.items().find(id);
    for (auto _ : state)
        blockingWait(vault.model.saveItem(id, item));
}
BENCHMARK(BM_SaveItemIn10k)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

void BM_SaveItems1000In10k(benchmark::State &state)
{
    BigVault vault;
    blockingWait(vault.model._finishUnlock(SecretBytes::copyOf(vault.vaultKey)));
    const ItemData sample = vault.model.items().begin()->second;
    for (auto _ : state) {
        AppModel::ItemBatch batch;
        for (int i = 0; i < 1000; ++i)
            batch.append({std::nullopt, sample});
        blockingWait(vault.model.saveItems(std::move(batch)));
    }
}
BENCHMARK(BM_SaveItems1000In10k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
