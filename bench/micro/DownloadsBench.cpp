// Smart Downloads analysis of 100,000 listed entries (the pane runs it after every listing
// publication: by kind, or the by-date pair with its kind breakdown) and the tidy plan of a
// folder of 100,000 files on disk, with its existence test per target.
#include "common/FileUrl.h"
#include "downloads/SmartDownloadsService.h"
#include "downloads/TidyPlanner.h"
#include "listing/DirectoryService.h"

#include <QDir>
#include <QFile>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <random>
#include <unistd.h>

namespace {

struct Sample {
    const char* extension;
    dozi::FileKind kind;
};
const Sample samples[] = {{"jpg", dozi::FileKind::image},   {"pdf", dozi::FileKind::document},
                          {"mp4", dozi::FileKind::video},   {"mp3", dozi::FileKind::audio},
                          {"zip", dozi::FileKind::archive}, {"dmg", dozi::FileKind::installer},
                          {"txt", dozi::FileKind::document}, {"bin", dozi::FileKind::other}};

std::vector<dozi::FileEntry> makeEntries(size_t count, dozi::Date now)
{
    std::mt19937_64 random(42);
    std::vector<dozi::FileEntry> entries;
    entries.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const bool folder = random() % 100 == 0;
        const Sample& sample = samples[random() % 8];
        const QString name = folder ? QStringLiteral("Folder %1").arg(i)
                                    : QStringLiteral("download-%1 (%2).%3").arg(random() % 1000000).arg(i).arg(
                                          QLatin1String(sample.extension));
        const QUrl url = dozi::fileUrl(QStringLiteral("/home/user/Downloads/") + name);
        const dozi::Date added{now.sinceReference - double(random() % (40 * 86400))};
        entries.emplace_back(QStringLiteral("1:%1:").arg(i) + dozi::urlPath(url), url, name, folder, false, false,
                             qint64(random() % 100000000), added, added, folder ? dozi::FileKind(dozi::FileKind::folder) : sample.kind,
                             dozi::FileAvailability::local, QStringList(), random() % 20 != 0, false);
    }
    return entries;
}

const dozi::Date benchNow = dozi::Date::now();
const QUrl downloads = dozi::fileUrl(QStringLiteral("/home/user/Downloads"));

dozi::SmartDownloadsOptions options(dozi::SmartDownloadsGrouping grouping)
{
    return dozi::SmartDownloadsOptions(grouping, 2000, 5.0, false, benchNow, dozi::Calendar::system());
}

const std::vector<dozi::FileEntry>& entries100k()
{
    static const std::vector<dozi::FileEntry> entries = makeEntries(100000, benchNow);
    return entries;
}

void analyzeByKind(benchmark::State& state)
{
    const auto& entries = entries100k();
    for (auto _ : state) {
        dozi::SmartDownloadsSnapshot snapshot =
            dozi::SmartDownloadsService::analyze(entries, downloads, options(dozi::SmartDownloadsGrouping::kind));
        benchmark::DoNotOptimize(snapshot.groups.data());
    }
}

// What the pane runs when its folder is grouped by date: the date snapshot and the kinds.
void analyzeByDatePair(benchmark::State& state)
{
    const auto& entries = entries100k();
    for (auto _ : state) {
        dozi::SmartDownloadsService::Analysis byDate = dozi::SmartDownloadsService::analyzeWithKinds(
            entries, downloads, options(dozi::SmartDownloadsGrouping::dateAdded));
        benchmark::DoNotOptimize(byDate.snapshot.groups.data());
        benchmark::DoNotOptimize(byDate.kindGroups.data());
    }
}

// A folder of 100,000 empty files (and the kind folders, so each target's test reaches into
// a real folder), made once under the working directory and listed by the real listing.
struct TidyFolder {
    QString path;
    std::vector<dozi::FileEntry> entries;

    TidyFolder()
    {
        path = QDir::currentPath() + QStringLiteral("/tidy-bench-100k");
        QDir(path).removeRecursively();
        QDir().mkpath(path);
        for (const char* kindFolder : {"Images", "Documents", "Video", "Audio", "Archives", "Installers", "Other"})
            QDir(path).mkdir(QString::fromLatin1(kindFolder));
        std::mt19937_64 random(7);
        for (int i = 0; i < 100000; ++i) {
            const QByteArray name = path.toUtf8() + "/file-" + QByteArray::number(i) + "." + samples[random() % 8].extension;
            const int fd = ::open(name.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            if (fd >= 0)
                ::close(fd);
        }
        dozi::Result<std::vector<dozi::FileEntry>> listed = dozi::DirectoryService().entries(dozi::fileUrl(path), false);
        if (listed.ok())
            entries = std::move(listed).value();
    }
    ~TidyFolder() { QDir(path).removeRecursively(); }
};

void tidyPlan(benchmark::State& state)
{
    static const TidyFolder folder;
    const QUrl destination = dozi::fileUrl(folder.path);
    for (auto _ : state) {
        dozi::TidyPlan plan = dozi::TidyPlanner::plan(folder.entries, destination);
        benchmark::DoNotOptimize(plan.proposals.data());
    }
    state.counters["entries"] = double(folder.entries.size());
}

} // namespace

BENCHMARK(analyzeByKind)->Name("SmartDownloadsAnalyze100k/kind")->Unit(benchmark::kMillisecond);
BENCHMARK(analyzeByDatePair)->Name("SmartDownloadsAnalyze100k/datePair")->Unit(benchmark::kMillisecond);
BENCHMARK(tidyPlan)->Name("TidyPlan100kOnDisk")->Unit(benchmark::kMillisecond);
