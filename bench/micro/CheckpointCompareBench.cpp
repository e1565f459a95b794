// compare() of two checkpoints of 10,000 files each, 100 of them changed (target: under 20 ms).
#include "creative/FolderCheckpointService.h"

#include <benchmark/benchmark.h>

namespace {

dozi::FolderCheckpoint checkpointOf(int changedEvery)
{
    dozi::FolderCheckpoint checkpoint;
    for (int f = 0; f < 100; ++f)
        for (int i = 0; i < 100; ++i) {
            const int n = f * 100 + i;
            const bool changed = changedEvery > 0 && n % changedEvery == 0;
            // Some names outside ASCII, so the normalising path is measured as well.
            const QString path = QStringLiteral("folder-%1/fil\u00e9-%2.dat").arg(f, 3, 10, QLatin1Char('0')).arg(i, 3, 10, QLatin1Char('0'));
            checkpoint.entries.push_back({path, false, 1000 + n, dozi::Date{double(n)},
                                          QString::number(changed ? n + 1 : n, 16).rightJustified(64, QLatin1Char('0')), {}});
        }
    return checkpoint;
}

void BM_CheckpointCompare10k(benchmark::State& state)
{
    const dozi::FolderCheckpoint earlier = checkpointOf(0);
    const dozi::FolderCheckpoint current = checkpointOf(100);
    for (auto _ : state) {
        dozi::CheckpointComparison comparison = dozi::FolderCheckpointService::compare(earlier, current);
        benchmark::DoNotOptimize(comparison.changes.data());
        if (comparison.changes.size() != 100)
            state.SkipWithError("expected 100 changes");
    }
}
BENCHMARK(BM_CheckpointCompare10k)->Unit(benchmark::kMillisecond);

} // namespace
