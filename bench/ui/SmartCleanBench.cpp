// The Smart Clean sheet over large results: a category of 10,000 candidates and 2,000
// duplicate groups brought into focus (first frame), one toggle and one keeper choice with
// the selection total, footer and rows brought up to date. Only rows near the view are made.
#include "smartreview/SmartReviewResult.h"
#include "state/window/AppModel.h"
#include "state/tools/SmartCleanState.h"
#include "ui/kit/LazyRowList.h"
#include "ui/smartclean/SmartCleanView.h"

#include <QCoreApplication>
#include <QLabel>

#include <benchmark/benchmark.h>

using namespace dozi;

namespace {

FileEntry fileAt(int index, const QString& folder)
{
    const QUrl url = QUrl::fromLocalFile(QStringLiteral("/home/user/%1/item %2.bin").arg(folder).arg(index));
    const QString identity = QStringLiteral("66:%1").arg(index);
    return FileEntry(identity + QLatin1Char(':') + url.path(), url, url.fileName(), false, false, false, 1000 + index,
                     std::nullopt, std::nullopt, FileKind::other, FileAvailability::local, {}, true, false, identity);
}

SmartReviewCandidate candidateFor(const FileEntry& entry, SmartReviewCategory category, std::optional<QString> group)
{
    return SmartReviewCandidate{entry,
                                category,
                                entry.size,
                                true,
                                QStringLiteral("Larger than the review threshold."),
                                SmartReviewProof::metadataMatch,
                                false,
                                std::move(group),
                                {},
                                {},
                                {}};
}

// `large` large-file candidates, and `groups` duplicate groups of two copies each.
SmartReviewResult resultOf(int large, int groups)
{
    SmartReviewResult result;
    SmartReviewSection duplicates{SmartReviewCategory::duplicates, {}, SmartReviewAvailability::checked,
                                  QStringLiteral("Verified content groups."), {}};
    for (int g = 0; g < groups; ++g) {
        DuplicateGroup group{QStringLiteral("digest%1").arg(g), 4096, {fileAt(2 * g, QStringLiteral("a")), fileAt(2 * g + 1, QStringLiteral("b"))}};
        for (const FileEntry& entry : group.entries)
            duplicates.candidates.push_back(candidateFor(entry, SmartReviewCategory::duplicates, group.id()));
        result.duplicateGroups.push_back(group);
    }
    SmartReviewSection largeFiles{SmartReviewCategory::largeFiles, {}, SmartReviewAvailability::checked,
                                  QStringLiteral("Complete local regular files above the threshold."), {}};
    for (int i = 0; i < large; ++i)
        largeFiles.candidates.push_back(
            candidateFor(fileAt(1'000'000 + i, QStringLiteral("large")), SmartReviewCategory::largeFiles, std::nullopt));
    result.sections = {duplicates, largeFiles};
    result.scannedCount = large + 2 * groups;
    return result;
}

// A sheet without a window model whose scan hands back `result` at once.
struct Scene {
    SmartCleanState* state;
    SmartCleanView view;

    explicit Scene(const SmartReviewResult& result)
        : state(new SmartCleanState(nullptr, nullptr, QUrl::fromLocalFile(QStringLiteral("/home/user")),
                                    SmartCleanWork{[result](const QUrl&, const SmartReviewOptions&, Date, CancellationFlag) {
                                                       return QtFuture::makeReadyFuture(Result<SmartReviewResult>(result));
                                                   },
                                                   {}})),
          view(nullptr, state)
    {
        view.show();
        state->scan();
        while (state->scanning())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        view.results()->scrollToRow(2);
        QCoreApplication::processEvents();
    }
};

void categoryShown(benchmark::State& bench)
{
    Scene scene(resultOf(int(bench.range(0)), 0));
    for (auto _ : bench) {
        scene.state->setCategory(SmartReviewCategory::oldDownloads);
        scene.state->setCategory(SmartReviewCategory::largeFiles);
        benchmark::DoNotOptimize(scene.view.grab());
    }
}
BENCHMARK(categoryShown)->Arg(10000)->Unit(benchmark::kMillisecond);

void groupsShown(benchmark::State& bench)
{
    Scene scene(resultOf(0, int(bench.range(0))));
    for (auto _ : bench) {
        scene.state->setCategory(SmartReviewCategory::largeFiles);
        scene.state->setCategory(SmartReviewCategory::duplicates);
        benchmark::DoNotOptimize(scene.view.grab());
    }
}
BENCHMARK(groupsShown)->Arg(2000)->Unit(benchmark::kMillisecond);

void oneToggle(benchmark::State& bench)
{
    Scene scene(resultOf(int(bench.range(0)), 0));
    scene.state->setCategory(SmartReviewCategory::largeFiles);
    QCoreApplication::processEvents();
    const QString id = scene.state->result()->sections[1].candidates[0].id();
    bool on = false;
    for (auto _ : bench) {
        on = !on;
        scene.state->setSelected(id, on);
        benchmark::DoNotOptimize(scene.view.selectionLabel()->text());
    }
}
BENCHMARK(oneToggle)->Arg(10000)->Unit(benchmark::kMillisecond);

void keeperChoice(benchmark::State& bench)
{
    Scene scene(resultOf(0, int(bench.range(0))));
    const DuplicateGroup& group = scene.state->result()->duplicateGroups[0];
    int turn = 0;
    for (auto _ : bench) {
        scene.state->chooseKeeper(group.id(), group.entries[size_t(++turn % 2)].id());
        benchmark::DoNotOptimize(scene.view.selectionLabel()->text());
    }
}
BENCHMARK(keeperChoice)->Arg(2000)->Unit(benchmark::kMillisecond);

} // namespace
