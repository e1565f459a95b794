// Folder presentation: the walk of one folder of 100,000 direct entries (it stops at its
// budget of 2,500 items), and the appearance of 100,000 folders as icons are drawn.
#include "common/FileUrl.h"
#include "presentation/FolderAppearanceStore.h"
#include "presentation/FolderInsightScanner.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The folder is made once per process and removed at exit.
const QTemporaryDir& hundredThousandFiles()
{
    static QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/insight-XXXXXX"));
    static bool made = false;
    if (!made) {
        for (int i = 0; i < 100000; ++i) {
            const QByteArray path = (dir.path() + QStringLiteral("/file-%1.txt").arg(i)).toLocal8Bit();
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (fd >= 0)
                ::close(fd);
        }
        made = true;
    }
    return dir;
}

void BM_InsightOfHundredThousandEntries(benchmark::State& state)
{
    const QUrl url = dozi::fileUrl(hundredThousandFiles().path());
    for (auto _ : state) {
        auto insight = dozi::FolderInsightScanner::read(url);
        if (!insight.ok() || insight->scannedCount != 2500)
            state.SkipWithError("the walk did not stop at its budget");
        benchmark::DoNotOptimize(insight);
    }
}
BENCHMARK(BM_InsightOfHundredThousandEntries)->Unit(benchmark::kMillisecond);

// 100,000 folder URLs with names from the standard tables and others; a few hundred folders
// have a stored appearance.
void BM_AppearanceOfHundredThousandFolders(benchmark::State& state)
{
    static const char* const names[] = {"Documents", "Downloads", "Pictures", "project", "Music", "src", "Library"};
    std::vector<QUrl> urls;
    urls.reserve(100000);
    for (int i = 0; i < 100000; ++i)
        urls.push_back(
            dozi::fileUrl(QStringLiteral("/home/user/area-%1/%2").arg(i % 500).arg(QLatin1String(names[i % 7]))));
    dozi::FolderAppearanceStore store;
    for (int i = 0; i < 300; ++i)
        store.set(dozi::FolderAppearance{QStringLiteral("coral"), QStringLiteral("globe"), std::nullopt},
                  urls[size_t(i) * 7]);
    for (auto _ : state) {
        for (const QUrl& url : urls)
            benchmark::DoNotOptimize(store.appearance(url));
    }
}
BENCHMARK(BM_AppearanceOfHundredThousandFolders)->Unit(benchmark::kMillisecond);

} // namespace
