// The collection with 100,000 entries: reloads, icon-size steps, selection in both directions,
// scrolling, type-ahead, Select All, arrow keys and the first frame after navigating.
#include "CollectionBenchSupport.h"

#include "state/AppContext.h"
#include "state/PaneModel.h"
#include "storage/SQLiteStore.h"
#include "ui/collection/DoziCollectionView.h"
#include "ui/collection/NativeFileCollection.h"
#include "ui/collection/NativeFileCollectionCoordinator.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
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
        collection = new NativeFileCollection(pane.get(), nullptr, window.get());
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

} // namespace
} // namespace dozi::bench
