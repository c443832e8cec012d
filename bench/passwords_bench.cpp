// Target: analyzeHealth over 10 000 items <= 50 ms. estimateEntropy and
// generatePassword run on every key press of the generator and editor, so
// they should stay in the microseconds.

#include "core/passwords/generator.h"
#include "core/passwords/strength.h"
#include "core/vault/health.h"

#include <benchmark/benchmark.h>

using namespace tavlik;

namespace {

void BM_EstimateEntropy20(benchmark::State &state)
{
    const QString password = QStringLiteral("aC3!eG5#iK7%mP9&rT2*");
    for (auto _ : state)
        benchmark::DoNotOptimize(estimateEntropy(password).bits);
}
BENCHMARK(BM_EstimateEntropy20);

void BM_GeneratePassword20(benchmark::State &state)
{
    const GeneratorOptions options{GeneratorMode::password, 20, true, true, true};
    for (auto _ : state) {
        QString password = generatePassword(options);
        benchmark::DoNotOptimize(password.data());
    }
}
BENCHMARK(BM_GeneratePassword20)->Unit(benchmark::kMicrosecond);

void BM_AnalyzeHealth10k(benchmark::State &state)
{
    OrderedMap<QString, ItemData> items;
    const Timestamp now = nowUtc();
    for (int i = 0; i < 10000; ++i) {
        ItemData item;
        item.type = ItemType::website;
        // Every tenth password reused, a few weak, a few old.
        const QString password = i % 10 == 0
                                     ? QStringLiteral("shared-password-1")
                                     : generatePassword({GeneratorMode::password, 8 + i % 20, true, true, true});
        item.fields.insert(QStringLiteral("password"), password);
        item.updatedAt = now - std::chrono::hours(24 * (i % 500));
        items.insert(QStringLiteral("item-%1").arg(i), item);
    }
    for (auto _ : state) {
        HealthReport report = analyzeHealth(items);
        benchmark::DoNotOptimize(report.weak.size());
    }
}
BENCHMARK(BM_AnalyzeHealth10k)->Unit(benchmark::kMillisecond);

} // namespace
