// Targets: deriveMasterKeys with the default parameters stays under 1 s of
// wall time on 2 cores (it runs behind a busy indicator at every unlock);
// seal and open of an item-sized plaintext stay under 20 µs, so a vault of
// 1 000 items opens in well under 50 ms.

#include "core/blocking_wait.h"
#include "core/crypto/key_derivation.h"
#include "core/crypto/seal.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

using namespace tavlik;

namespace {

const QByteArray kKey = randomBytes(32);
const QString kLabel = SealAad::item(QStringLiteral("3f2b8c1e-7d4a-4e9b-b5c6-0a1b2c3d4e5f"));

void BM_DeriveMasterKeysDefaultKdf(benchmark::State &state)
{
    const QByteArray salt = randomBytes(16);
    for (auto _ : state) {
        MasterKeys keys =
            blockingWait(deriveMasterKeys(salt, QStringLiteral("correct horse battery staple"), defaultKdf));
        benchmark::DoNotOptimize(keys.wrapKey.data());
    }
}
BENCHMARK(BM_DeriveMasterKeysDefaultKdf)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_Seal(benchmark::State &state)
{
    const QByteArray plaintext = randomBytes(state.range(0));
    for (auto _ : state) {
        QString envelope = blockingWait(seal(kKey, plaintext, kLabel));
        benchmark::DoNotOptimize(envelope.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Seal)->Arg(64)->Arg(1024)->Unit(benchmark::kMicrosecond);

void BM_Open(benchmark::State &state)
{
    const QString envelope = blockingWait(seal(kKey, randomBytes(state.range(0)), kLabel));
    for (auto _ : state) {
        SecretBytes plaintext = blockingWait(open(kKey, envelope, kLabel));
        benchmark::DoNotOptimize(plaintext.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Open)->Arg(64)->Arg(1024)->Unit(benchmark::kMicrosecond);

} // namespace
