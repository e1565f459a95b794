// The collection with 100,000 entries: reloads, icon-size steps, selection in both directions,
// scrolling, type-ahead, Select All, arrow keys and the first frame after navigating.
#include "CollectionBenchSupport.h"

#include "state/services/AppContext.h"
#include "presentation/FolderAppearanceStore.h"
#include "state/window/PaneModel.h"
#include "storage/SQLiteStore.h"
#include "ui/collection/DoziCollectionView.h"
#include "ui/collection/NativeFileCollection.h"
#include "ui/collection/NativeFileCollectionCoordinator.h"

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QTimer>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>

namespace dozi::bench {
namespace {

constexpr int entryCount = 100'000;

struct Scene {
    QTemporaryDir folder{QDir::currentPath() + QStringLiteral("/uibench-XXXXXX")};
    std::shared_ptr<SQLiteStore> store;
    std::shared_ptr<AppContext> context;
    std::unique_ptr<PaneModel> pane;
    std::unique_ptr<QWidget> window;
    NativeFileCollection* collection = nullptr;

    Scene()
    {
        store = std::shared_ptr<SQLiteStore>(
            SQLiteStore::open(QUrl::fromLocalFile(folder.filePath(QStringLiteral("store.sqlite")))).value().release());
        context = AppContext::makeDefault(store);
        // The pane's own folder stays empty, so its listing never replaces the generated entries.
        QDir(folder.path()).mkdir(QStringLiteral("empty"));
        pane = std::make_unique<PaneModel>(QUrl::fromLocalFile(folder.filePath(QStringLiteral("empty"))), store, false,
                                           context);
        while (pane->isLoading() || !pane->loadedLocation())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        pane->setEntries(generatedEntries(entryCount));
        window = std::make_unique<QWidget>();
        window->resize(1200, 800);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        collection = new NativeFileCollection(pane.get(), nullptr, &FolderAppearanceStore::shared(), window.get());
        layout->addWidget(collection);
        window->show();
        settle();
    }
    DoziCollectionView* view() const { return collection->collectionView(); }
    NativeFileCollection::Coordinator& coordinator() const { return collection->coordinator(); }
    void settle()
    {
        QCoreApplication::processEvents();
        collection->updateNow();
    }
    void prefer(FileGrouping grouping, BrowserViewMode mode)
    {
        FolderViewPreferences preferences = pane->preferences();
        preferences.grouping = grouping;
        preferences.view = mode;
        preferences.iconSize = 120;
        pane->setPreferences(preferences);
        collection->setIconSizeOverride(std::nullopt);
        pane->setSelection({});
        settle();
    }
};

Scene& scene()
{
    static Scene* shared = new Scene;
    return *shared;
}

void reload(benchmark::State& state)
{
    Scene& s = scene();
    s.prefer(FileGrouping(state.range(0)), BrowserViewMode::grid);
    for (auto _ : state) {
        s.coordinator().signature.clear();
        s.collection->updateNow();
        benchmark::DoNotOptimize(s.coordinator().sections.size());
    }
    state.SetLabel(EnumNames<FileGrouping>::names[size_t(state.range(0))]);
}
BENCHMARK(reload)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void iconSizeStep(benchmark::State& state)
{
    Scene& s = scene();
    s.prefer(FileGrouping::none, BrowserViewMode::grid);
    double size = 120;
    for (auto _ : state) {
        size = size == 120 ? 128 : 120;
        s.collection->setIconSizeOverride(size);
        s.collection->updateNow();
    }
}
BENCHMARK(iconSizeStep)->Unit(benchmark::kMillisecond);

void modelToViewSelection(benchmark::State& state)
{
    Scene& s = scene();
    s.prefer(FileGrouping::kind, BrowserViewMode::grid);
    QSet<QString> all;
    for (const FileEntry& entry : s.pane->displayedEntries())
        all.insert(entry.id());
    bool full = false;
    for (auto _ : state) {
        state.PauseTiming();
        full = !full;
        s.pane->setSelection(full ? all : QSet<QString>{});
        state.ResumeTiming();
        s.collection->updateNow();
    }
}
BENCHMARK(modelToViewSelection)->Unit(benchmark::kMillisecond);

void scrolling(benchmark::State& state)
{
    Scene& s = scene();
    s.prefer(FileGrouping::date, state.range(0) == 0 ? BrowserViewMode::grid : BrowserViewMode::list);
    QScrollBar* bar = s.view()->verticalScrollBar();
    std::vector<double> steps;
    for (auto _ : state) {
        steps.clear();
        bar->setValue(0);
        for (int i = 0; i < 1000; ++i) {
            const auto start = std::chrono::steady_clock::now();
            bar->setValue(bar->value() + 97);
            s.view()->viewport()->repaint();
            steps.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
    }
    std::sort(steps.begin(), steps.end());
    double sum = 0;
    for (const double step : steps)
        sum += step;
    state.counters["mean_ms"] = sum / double(steps.size());
    state.counters["p99_ms"] = steps[steps.size() * 99 / 100];
    state.SetLabel(state.range(0) == 0 ? "grid 120" : "list");
}
BENCHMARK(scrolling)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

void selectAll(benchmark::State& state)
{
    Scene& s = scene();
    s.prefer(FileGrouping::none, BrowserViewMode::grid);
    for (auto _ : state) {
        state.PauseTiming();
        s.pane->setSelection({});
        s.settle();
        state.ResumeTiming();
        s.view()->selectAll();
        s.collection->updateNow();
    }
}
BENCHMARK(selectAll)->Unit(benchmark::kMillisecond);

void typeAheadKey(benchmark::State& state)
{
    Scene& s = scene();
    s.prefer(FileGrouping::none, BrowserViewMode::grid);
    // The last name in the flat order, or one nothing matches.
    const QString prefix = state.range(0) == 0 ? s.pane->displayedEntries().back().name : QStringLiteral("~none");
    for (auto _ : state) {
        s.view()->lastTyped.reset();
        s.view()->typedPrefix = prefix.chopped(1);
        QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, prefix.right(1));
        QCoreApplication::sendEvent(s.view(), &key);
    }
    state.SetLabel(state.range(0) == 0 ? "match last" : "no match");
}
BENCHMARK(typeAheadKey)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void arrowStep(benchmark::State& state)
{
    Scene& s = scene();
    s.prefer(FileGrouping::kind, BrowserViewMode::grid);
    s.view()->setFocus();
    int key = Qt::Key_Down;
    int steps = 0;
    for (auto _ : state) {
        if (++steps % 200 == 0)
            key = key == Qt::Key_Down ? Qt::Key_Up : Qt::Key_Down;
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(s.view(), &press);
        s.view()->viewport()->repaint();
    }
}
BENCHMARK(arrowStep)->Unit(benchmark::kMillisecond);

void firstFrameAfterNavigating(benchmark::State& state)
{
    const QString folder = realFolder(entryCount);
    Scene& s = scene();
    s.prefer(FileGrouping::none, BrowserViewMode::grid);
    const QUrl start = s.pane->location();
    struct Watch : QObject {
        DoziCollectionView* view;
        bool painted = false;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint && view->collectionLayout().totalItems() > 0)
                painted = true;
            return false;
        }
    } watch;
    watch.view = s.view();
    s.view()->viewport()->installEventFilter(&watch);
    for (auto _ : state) {
        state.PauseTiming();
        s.pane->navigate(start, false);
        while (s.pane->isLoading())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        s.settle();
        watch.painted = false;
        state.ResumeTiming();
        s.pane->navigate(QUrl::fromLocalFile(folder), false);
        while (!watch.painted)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    s.view()->viewport()->removeEventFilter(&watch);
}
BENCHMARK(firstFrameAfterNavigating)->Iterations(5)->Unit(benchmark::kMillisecond);

// Counts the paints of one widget.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

double threadMilliseconds()
{
    struct timespec t {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Runs the event loop until nothing has been painted for `quiet` (thumbnails, insights and
// fades of the step included), at most two seconds.
void untilQuiet(const PaintCounter& counter, std::chrono::milliseconds quiet)
{
    // The loop sleeps between events, so the main thread's CPU time is only its work.
    QEventLoop loop;
    QTimer check;
    check.setInterval(10);
    const auto start = std::chrono::steady_clock::now();
    auto lastChange = start;
    int seen = counter.paints;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        const auto now = std::chrono::steady_clock::now();
        if (counter.paints != seen) {
            seen = counter.paints;
            lastChange = now;
        } else if (now - lastChange >= quiet || now - start >= std::chrono::seconds(2)) {
            loop.quit();
        }
    });
    check.start();
    loop.exec();
}

// The grid of 100,000 items focused and still, its paints counted.
Scene& quietGrid(PaintCounter& counter)
{
    Scene& s = scene();
    s.prefer(FileGrouping::none, BrowserViewMode::grid);
    s.view()->setFocus();
    s.view()->viewport()->installEventFilter(&counter);
    untilQuiet(counter, std::chrono::milliseconds(150));
    return s;
}

// End, then Home, in a grid of 100,000 items: the screen updates each key causes until
// everything it started (thumbnails, insights, fades) is on screen, and the main thread's
// CPU time over that span.
void endStep(benchmark::State& state)
{
    PaintCounter counter;
    Scene& s = quietGrid(counter);
    std::vector<double> updates;
    std::vector<double> cpu;
    bool toEnd = true;
    for (auto _ : state) {
        const int before = counter.paints;
        const double cpuBefore = threadMilliseconds();
        QKeyEvent press(QEvent::KeyPress, toEnd ? Qt::Key_End : Qt::Key_Home, Qt::NoModifier);
        QCoreApplication::sendEvent(s.view(), &press);
        untilQuiet(counter, std::chrono::milliseconds(150));
        updates.push_back(counter.paints - before);
        cpu.push_back(threadMilliseconds() - cpuBefore);
        toEnd = !toEnd;
    }
    s.view()->viewport()->removeEventFilter(&counter);
    std::sort(updates.begin(), updates.end());
    std::sort(cpu.begin(), cpu.end());
    state.counters["screen_updates"] = updates[updates.size() / 2];
    state.counters["main_thread_ms"] = cpu[cpu.size() / 2];
}
BENCHMARK(endStep)->Iterations(10)->Unit(benchmark::kMillisecond);

// Select All in a grid of 100,000 items, measured as endStep is (fades included); the selection is cleared untimed.
void selectAllKey(benchmark::State& state)
{
    PaintCounter counter;
    Scene& s = quietGrid(counter);
    std::vector<double> cpu;
    for (auto _ : state) {
        const double cpuBefore = threadMilliseconds();
        s.view()->selectAll();
        untilQuiet(counter, std::chrono::milliseconds(150));
        cpu.push_back(threadMilliseconds() - cpuBefore);
        state.PauseTiming();
        s.pane->setSelection({});
        untilQuiet(counter, std::chrono::milliseconds(150));
        state.ResumeTiming();
    }
    s.view()->viewport()->removeEventFilter(&counter);
    std::sort(cpu.begin(), cpu.end());
    state.counters["main_thread_ms"] = cpu[cpu.size() / 2];
}
BENCHMARK(selectAllKey)->Iterations(10)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace dozi::bench
