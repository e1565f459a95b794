// The Space Review window's lists: the overview with 100,000 candidates and the duplicate tab
// with 10,000 groups of three. Show (the result delivered and the first frame drawn), a change
// of the category filter, one tick (its row and the footer or the group's boxes and the
// button) and scrolling a frame at a time, reported as the 99th percentile.
#include "state/services/AppContext.h"
#include "state/window/AppModel.h"
#include "state/tools/DuplicateReviewState.h"
#include "state/tools/SpaceOverviewState.h"
#include "storage/SQLiteStore.h"
#include "ui/kit/LazyRowList.h"
#include "ui/space/DuplicateSheet.h"
#include "ui/space/SpaceOverviewView.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>

using namespace dozi;

namespace {

FileEntry entryAt(const QString& path, qint64 size)
{
    const QUrl url = QUrl::fromLocalFile(path);
    return FileEntry(QStringLiteral("1:") + path, url, url.fileName(), false, false, false, size,
                     Date::fromUnixSeconds(1'600'000'000), std::nullopt, FileKind::other, FileAvailability::local, {},
                     true, false);
}

DuplicateMember memberAt(const QString& folder, const QString& name, qint64 size)
{
    struct statx item {};
    item.stx_size = quint64(size);
    item.stx_mtime.tv_sec = 1'600'000'000;
    return DuplicateMember(QUrl::fromLocalFile(folder), name.toUtf8(), item, {}, true);
}

SpaceReviewResult candidates(int count)
{
    SpaceReviewResult result;
    result.root = QUrl::fromLocalFile(QStringLiteral("/home/user/Downloads"));
    const auto categories = SpaceReviewCategory::allCases();
    for (int i = 0; i < count; ++i) {
        const qint64 size = 1'000'000'000 - i;
        result.candidates.push_back(SpaceReviewCandidate{
            entryAt(QStringLiteral("/home/user/Downloads/folder %1/item %2.dmg").arg(i % 100).arg(i), size),
            categories[size_t(i) % categories.size()],
            QStringLiteral("Installer or disk image. Verify that you no longer need it; installed-app status has not "
                           "been inferred."),
            size});
    }
    result.scannedCount = count;
    return result;
}

DuplicateScanResult groups(int count)
{
    DuplicateScanResult result;
    for (int i = 0; i < count; ++i) {
        DuplicateSet group(QStringLiteral("%1").arg(i, 64, 16, QLatin1Char('0')), 100'000 + i, {});
        for (int j = 0; j < 3; ++j)
            group.members.push_back(memberAt(QStringLiteral("/home/user/Photos/%1").arg(i),
                                             QStringLiteral("copy %1.jpg").arg(j), group.size));
        result.groups.push_back(std::move(group));
    }
    return result;
}

void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

double percentile(std::vector<double> samples, double p)
{
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    return samples[std::min(samples.size() - 1, size_t(double(samples.size()) * p))];
}

// Scrolls the list down a frame's worth at a time and times each frame.
void scrollFrames(benchmark::State& state, LazyRowList* list, QWidget* shown)
{
    std::vector<double> frames;
    QScrollBar* bar = list->verticalScrollBar();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        bar->setValue(bar->value() + 120 >= bar->maximum() ? 0 : bar->value() + 120);
        shown->repaint();
        frames.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    state.counters["p99_ms"] = percentile(frames, 0.99);
}

SpaceOverviewWork readyOverviewWork(const SpaceReviewResult& result)
{
    SpaceOverviewWork work;
    work.scan = [result](const QUrl&, const SpaceReviewOptions&, Date, CancellationFlag) {
        return QtFuture::makeReadyFuture(Result<SpaceReviewResult>(result));
    };
    work.readVolume = [](const QUrl&) { return QtFuture::makeReadyFuture(VolumeCapacity{1'000'000'000'000, 1}); };
    work.recheck = [](const std::vector<SpaceReviewCandidate>&) { return QtFuture::makeReadyFuture(Status()); };
    return work;
}

std::unique_ptr<SpaceOverviewView> shownOverview(const SpaceReviewResult& result)
{
    auto view = std::make_unique<SpaceOverviewView>(nullptr, new SpaceOverviewState(nullptr, readyOverviewWork(result)));
    view->setReduceMotion(true);
    view->resize(800, 630);
    view->show();
    view->state()->scan();
    while (!view->state()->result())
        QCoreApplication::processEvents();
    settle();
    return view;
}

void overviewShow(benchmark::State& state)
{
    const SpaceReviewResult result = candidates(int(state.range(0)));
    // The scan's answer exists before the view does, as a worker's would; what is timed is
    // taking it on the main thread, making the rows in view and the first frame.
    const QFuture<Result<SpaceReviewResult>> answer = QtFuture::makeReadyFuture(Result<SpaceReviewResult>(result));
    SpaceOverviewWork work = readyOverviewWork(result);
    work.scan = [answer](const QUrl&, const SpaceReviewOptions&, Date, CancellationFlag) { return answer; };
    // Fonts, symbols and the desktop's settings are loaded once per process, before the first view.
    shownOverview(SpaceReviewResult());
    for (auto _ : state) {
        SpaceOverviewView view(nullptr, new SpaceOverviewState(nullptr, work));
        view.setReduceMotion(true);
        view.resize(800, 630);
        view.show();
        view.state()->scan();
        while (!view.state()->result())
            QCoreApplication::processEvents();
        view.repaint();
    }
}
BENCHMARK(overviewShow)->Arg(100000)->Unit(benchmark::kMillisecond);

void overviewFilterChange(benchmark::State& state)
{
    const auto view = shownOverview(candidates(int(state.range(0))));
    bool filtered = false;
    for (auto _ : state) {
        filtered = !filtered;
        view->state()->setCategory(filtered ? std::optional<SpaceReviewCategory>(SpaceReviewCategory::installers)
                                            : std::nullopt);
        view->repaint();
    }
}
BENCHMARK(overviewFilterChange)->Arg(100000)->Unit(benchmark::kMillisecond);

void overviewOneTick(benchmark::State& state)
{
    const auto view = shownOverview(candidates(int(state.range(0))));
    const QString id = view->state()->candidates()[0]->id();
    bool on = false;
    for (auto _ : state) {
        on = !on;
        view->state()->setTicked(id, on);
        view->row(id)->repaint();
        view->footerLabel()->repaint();
    }
}
BENCHMARK(overviewOneTick)->Arg(100000)->Unit(benchmark::kMillisecond);

void overviewScroll(benchmark::State& state)
{
    const auto view = shownOverview(candidates(int(state.range(0))));
    scrollFrames(state, view->list(), view.get());
}
BENCHMARK(overviewScroll)->Arg(100000)->Unit(benchmark::kMillisecond);

// The duplicate tab needs a window model for its folder; nothing of it is drawn.
struct DuplicateScene {
    QTemporaryDir data{QDir::currentPath() + QStringLiteral("/uibench-XXXXXX")};
    std::unique_ptr<AppModel> app;
    DuplicateScanResult result;

    explicit DuplicateScene(int count) : result(groups(count))
    {
        auto store = std::shared_ptr<SQLiteStore>(
            SQLiteStore::open(QUrl::fromLocalFile(data.filePath(QStringLiteral("store.sqlite")))).value().release());
        auto context = AppContext::makeDefault(store);
        QDir(data.path()).mkdir(QStringLiteral("files"));
        app = std::make_unique<AppModel>(context, QUrl::fromLocalFile(data.filePath(QStringLiteral("files"))), false);
    }
    std::unique_ptr<DuplicateSheet> shown()
    {
        DuplicateReviewWork work;
        work.scan = [this](const QUrl&, bool, CancellationFlag) {
            return QtFuture::makeReadyFuture(Result<DuplicateScanResult>(result));
        };
        auto sheet = std::make_unique<DuplicateSheet>(app.get(), new DuplicateReviewState(app.get(), work));
        sheet->show();
        sheet->state()->scan();
        while (!sheet->state()->result())
            QCoreApplication::processEvents();
        sheet->repaint();
        return sheet;
    }
};

void duplicatesShow(benchmark::State& state)
{
    DuplicateScene scene(int(state.range(0)));
    scene.shown();
    for (auto _ : state)
        benchmark::DoNotOptimize(scene.shown());
}
BENCHMARK(duplicatesShow)->Arg(10000)->Unit(benchmark::kMillisecond);

void duplicatesOneTick(benchmark::State& state)
{
    DuplicateScene scene(int(state.range(0)));
    const auto sheet = scene.shown();
    const DuplicateSet& group = sheet->state()->result()->groups[0];
    const QUrl url = group.members[1].url();
    bool on = false;
    for (auto _ : state) {
        on = !on;
        sheet->state()->setTicked(group, url, on);
        sheet->list()->rowWidget(0)->repaint();
        sheet->reviewButton()->repaint();
    }
}
BENCHMARK(duplicatesOneTick)->Arg(10000)->Unit(benchmark::kMillisecond);

void duplicatesScroll(benchmark::State& state)
{
    DuplicateScene scene(int(state.range(0)));
    const auto sheet = scene.shown();
    scrollFrames(state, sheet->list(), sheet.get());
}
BENCHMARK(duplicatesScroll)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
