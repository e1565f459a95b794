// The Smart Downloads group bar redrawn for a snapshot of 100,000 entries (it follows every
// listing publication, so it must fit in a frame), and the tidy sheet's rows shown for a plan
// of 10,000 proposals once the planner has returned.
#include "downloads/SmartDownloadsService.h"
#include "downloads/TidyPlanner.h"
#include "ui/downloads/SmartDownloadsGroupBar.h"
#include "ui/downloads/TidySheet.h"

#include <benchmark/benchmark.h>

using namespace dozi;

namespace {

std::vector<FileEntry> downloads(int count)
{
    static const char* extensions[] = {"png", "pdf", "zip", "mp3", "mov", "dmg", "txt", "bin"};
    static const FileKind kinds[] = {FileKind::image, FileKind::document, FileKind::archive, FileKind::audio,
                                     FileKind::video, FileKind::installer, FileKind::document, FileKind::other};
    std::vector<FileEntry> entries;
    entries.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        const bool folder = i % 50 == 0;
        const QString name = folder ? QStringLiteral("Folder %1").arg(i)
                                    : QStringLiteral("file %1.%2").arg(i).arg(QLatin1String(extensions[i % 8]));
        const QUrl url = QUrl::fromLocalFile(QStringLiteral("/home/user/Downloads/") + name);
        entries.emplace_back(url.toLocalFile(), url, name, folder, false, false, folder ? 0 : 1000 + i,
                             std::nullopt, Date::now(), folder ? FileKind(FileKind::folder) : kinds[i % 8],
                             FileAvailability::local, QStringList{}, true, false);
    }
    return entries;
}

void groupBarRedraw(benchmark::State& state)
{
    const QUrl folder = QUrl::fromLocalFile(QStringLiteral("/home/user/Downloads"));
    const std::optional<SmartDownloadsSnapshot> snapshot = SmartDownloadsService::analyze(
        downloads(int(state.range(0))), folder,
        SmartDownloadsOptions(SmartDownloadsGrouping::kind, 2000, 5.0, false, Date::now(), Calendar::system()));
    SmartDownloadsGroupBar bar(nullptr, nullptr);
    bar.resize(1000, 300);
    bar.show();
    bool loading = false;
    for (auto _ : state) {
        loading = !loading; // every pass changes what the chips draw
        bar.apply(snapshot, 1, QStringLiteral("kind-image"), FileGrouping::kind, loading, folder);
        benchmark::DoNotOptimize(bar.grab());
    }
}
BENCHMARK(groupBarRedraw)->Arg(100000)->Unit(benchmark::kMillisecond);

void tidySheetRows(benchmark::State& state)
{
    const TidyPlan plan =
        TidyPlanner::plan(downloads(int(state.range(0))), QUrl::fromLocalFile(QStringLiteral("/home/user/Downloads")));
    for (auto _ : state) {
        // No window model: the sheet shows the plan it is given.
        TidySheet sheet(nullptr);
        sheet.show();
        sheet.applyPlan(plan);
        benchmark::DoNotOptimize(sheet.grab());
    }
}
BENCHMARK(tidySheetRows)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
