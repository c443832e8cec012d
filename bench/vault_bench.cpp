// Targets on the 2-core reference machine: LocalStore::save of a 10 000-item
// document <= 60 ms and load <= 50 ms (median); decryptItem of 10 000 items
// <= 150 ms on one core (15 us an item).

#include "../tests/core/vault/vault_fixtures.h"
#include "core/blocking_wait.h"
#include "core/crypto/bytes.h"
#include "core/vault/item_codec.h"
#include "core/vault/local_store.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace tavlik;

namespace {

// Times one save of a 10 000-entry fixture document. The temporary directory, store and document
// are built once before the loop, so each iteration writes the same document to the same file and
// only the save itself is measured.
void BM_LocalStoreSave10k(benchmark::State &state)
{
    QTemporaryDir dir;
    LocalStore store(dir.filePath(QStringLiteral("vault.json")));
    const VaultDocument doc = test::sampleDocument(10000, 1, 540);
    for (auto _ : state)
        blockingWait(store.save(doc));
}
// Five repetitions with only aggregates reported give the median that the header targets use. Real
// time measures wall-clock time, so time spent waiting inside blockingWait counts and not just CPU
// time on this thread.
BENCHMARK(BM_LocalStoreSave10k)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_LocalStoreLoad10k(benchmark::State &state)
{
    QTemporaryDir dir;
    LocalStore store(dir.filePath(QStringLiteral("vault.json")));
    // The file is written once before timing, so every iteration loads the same stored document.
    // DoNotOptimize on the entry count keeps the result in use.
    blockingWait(store.save(test::sampleDocument(10000, 1, 540)));
    for (auto _ : state) {
        std::optional<VaultDocument> doc = blockingWait(store.load());
        benchmark::DoNotOptimize(doc->entries.size());
    }
}
BENCHMARK(BM_LocalStoreLoad10k)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_EncryptItem(benchmark::State &state)
{
    // The key and the item are made once, and the item id is fixed, so every iteration encrypts
    // the same input.
    const QByteArray vaultKey = randomBytes(32);
    const ItemData item = test::sampleWebsite(1);
    for (auto _ : state) {
        QString blob =
            blockingWait(encryptItem(vaultKey, QStringLiteral("3f2b8c1e-7d4a-4e9b-b5c6-0a1b2c3d4e5f"), item));
        benchmark::DoNotOptimize(blob.data());
    }
}
BENCHMARK(BM_EncryptItem)->Unit(benchmark::kMicrosecond);

void BM_DecryptItems10k(benchmark::State &state)
{
    const QByteArray vaultKey = randomBytes(32);
    std::vector<std::pair<QString, QString>> blobs;
    for (int i = 0; i < 10000; ++i) {
        // Each id is the fixed prefix plus i as 12 zero-padded decimal digits; for example, i = 42
        // ends in 000000000042, which gives 10 000 distinct ids.
        const QString id = QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QChar(u'0'));
        // All blobs are made before timing, and each is later decrypted with the same id it was
        // encrypted with.
        blobs.emplace_back(id, blockingWait(encryptItem(vaultKey, id, test::sampleWebsite(i))));
    }
    for (auto _ : state) {
        for (const auto &[id, blob] : blobs) {
            ItemData item = blockingWait(decryptItem(vaultKey, id, blob));
            benchmark::DoNotOptimize(item.name.data());
        }
    }
}
// Each of the five fixed iterations decrypts all 10 000 blobs, so the time per iteration compares
// directly with the 150 ms target.
BENCHMARK(BM_DecryptItems10k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace
