// The main window's views on a real folder of 100,000 files, offscreen, warm cache.
#include "engine/FileOperationEngine.h"
#include "execution/OperationPerformer.h"
#include "platform/SystemTrashProvider.h"
#include "state/services/AppContext.h"
#include "state/services/MainThread.h"
#include "state/window/AppModel.h"
#include "state/commands/MenuRules.h"
#include "storage/SQLiteStore.h"
#include "ui/collection/DoziCollectionView.h"
#include "ui/collection/NativeFileCollection.h"
#include "ui/collection/NativeFileCollectionCoordinator.h"
#include "ui/window/ColumnFileView.h"
#include "ui/window/FilePaneView.h"
#include "ui/window/InspectorView.h"
#include "listing/DirectoryService.h"
#include "ui/window/MainWindowView.h"
#include "ui/window/PathBar.h"
#include "ui/window/StatusBarView.h"
#include "ui/window/WindowToolbar.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QThreadPool>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace dozi {
namespace {

constexpr int fileCount = 100000;

// One folder of 100,000 files of eight kinds, made once per run.
QString bigFolder()
{
    static QTemporaryDir root(QDir::tempPath() + QStringLiteral("/dozi-uibench-XXXXXX"));
    static const QString folder = [] {
        const QString made = root.path() + QStringLiteral("/big");
        QDir().mkpath(made);
        const char* extensions[] = {"png", "pdf", "mp4", "mp3", "zip", "deb", "bin", "txt"};
        for (int i = 0; i < fileCount; ++i) {
            QFile file(made + QStringLiteral("/file %1.%2").arg(i).arg(QString::fromLatin1(extensions[i % 8])));
            file.open(QIODevice::WriteOnly);
            file.write(QByteArray(i % 97, 'x'));
        }
        for (int i = 0; i < 20; ++i)
            QDir().mkpath(made + QStringLiteral("/folder %1").arg(i));
        QDir().mkpath(root.path() + QStringLiteral("/small"));
        return made;
    }();
    return folder;
}

struct Window {
    Window()
    {
        store = std::shared_ptr<SQLiteStore>(
            std::move(SQLiteStore::open(QUrl::fromLocalFile(data.path() + QStringLiteral("/Dozi.sqlite")))).value());
        engine = std::make_shared<FileOperationEngine>(store, std::make_shared<SystemTrashProvider>(),
                                                       OperationPerformer::execution());
        context = AppContext::makeDefault(store, engine);
        app = std::make_unique<AppModel>(context, QUrl::fromLocalFile(QFileInfo(bigFolder()).path() + QStringLiteral("/small")),
                                         false);
        view = std::make_unique<MainWindowView>(app.get());
        view->setReduceMotion(true);
        view->resize(1200, 800);
        view->show();
        waitIdle();
    }
    PaneModel* pane() const { return app->activePane(); }
    FilePaneView* paneView() const { return view->paneView(pane()); }
    void waitIdle()
    {
        QElapsedTimer timer;
        timer.start();
        while ((pane()->isLoading() || pane()->loadedLocation() != pane()->location()) && timer.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::processEvents();
    }

    QTemporaryDir data;
    std::shared_ptr<SQLiteStore> store;
    std::shared_ptr<FileOperationEngine> engine;
    std::shared_ptr<AppContext> context;
    std::unique_ptr<AppModel> app;
    std::unique_ptr<MainWindowView> view;
};

std::unique_ptr<Window> made;

Window& window()
{
    if (!made) {
        // No run touches the user's settings, data or Trash.
        static QTemporaryDir home(QDir::tempPath() + QStringLiteral("/dozi-uibench-home-XXXXXX"));
        for (const char* sub : {"config", "data", "runtime", "dozi"})
            QDir().mkpath(home.path() + QLatin1Char('/') + QString::fromLatin1(sub));
        QFile::setPermissions(home.path() + QStringLiteral("/runtime"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toLocal8Bit());
        qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toLocal8Bit());
        qputenv("DOZI_DATA_DIRECTORY", (home.path() + QStringLiteral("/dozi")).toLocal8Bit());
        made = std::make_unique<Window>();
        // The window goes with the application, before Qt's own objects.
        qAddPostRoutine([] { made.reset(); });
    }
    return *made;
}

void goTo(const QString& path)
{
    window().pane()->navigate(QUrl::fromLocalFile(path), false);
    window().waitIdle();
}

// navigate() until the collection has painted entries.
void BM_NavigateToFirstPaint(benchmark::State& state)
{
    const QString big = bigFolder();
    const QString small = QFileInfo(big).path() + QStringLiteral("/small");
    for (auto _ : state) {
        goTo(small);
        NativeFileCollection* collection = window().paneView()->collection();
        QElapsedTimer timer;
        timer.start();
        window().pane()->navigate(QUrl::fromLocalFile(big), false);
        while (collection->coordinator().entries.size() == 0 && timer.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        collection->collectionView()->viewport()->repaint();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        window().waitIdle();
    }
}
BENCHMARK(BM_NavigateToFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// A sort change (name -> size) until the collection shows the new order; the view's part
// is the pane view's update and the collection's reload.
void BM_SortChange(benchmark::State& state)
{
    goTo(bigFolder());
    double viewPart = 0;
    for (auto _ : state) {
        FolderViewPreferences preferences = window().pane()->preferences();
        preferences.sort = preferences.sort == FileSort::name ? FileSort::size : FileSort::name;
        QElapsedTimer timer;
        timer.start();
        window().pane()->setPreferences(preferences);
        // The pane model's own work: the new display order.
        benchmark::DoNotOptimize(window().pane()->displayedEntries().size());
        QElapsedTimer view;
        view.start();
        window().view->flush();
        window().paneView()->flush();
        viewPart += double(view.nsecsElapsed()) / 1e6;
        // The collection takes the new order on the next turn and paints it.
        QCoreApplication::processEvents();
        window().paneView()->collection()->collectionView()->viewport()->repaint();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    // The pane view's own part: its update and the frame's, without the collection's reload.
    state.counters["view_ms"] = viewPart / double(state.iterations());
}
BENCHMARK(BM_SortChange)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// Shelves and summaries for eight kinds over the listing.
void BM_KindShelves(benchmark::State& state)
{
    goTo(bigFolder());
    for (auto _ : state) {
        const std::vector<KindShelf> shelves = FilePaneView::kindShelves(window().pane()->entries());
        for (const KindShelf& shelf : shelves)
            benchmark::DoNotOptimize(FilePaneView::kindSummary(shelf));
    }
}
BENCHMARK(BM_KindShelves)->Unit(benchmark::kMillisecond);

// One model change with 50,000 of 100,000 entries selected: toolbar and status bar.
void BM_ToolbarAndStatusUpdate(benchmark::State& state)
{
    goTo(bigFolder());
    const EntryList& shown = window().pane()->displayedEntries();
    QSet<QString> selection;
    for (size_t i = 0; i < shown.size(); i += 2)
        selection.insert(shown[i].id());
    window().pane()->setSelection(selection);
    QCoreApplication::processEvents();
    int step = 0;
    for (auto _ : state) {
        // One model change (the status line), then the frame's update of toolbar and status bar.
        window().app->setStatus((++step % 2) ? std::optional<QString>(QStringLiteral("Copied")) : std::nullopt);
        window().view->flush();
    }
    window().pane()->setSelection({});
}
BENCHMARK(BM_ToolbarAndStatusUpdate)->Unit(benchmark::kMillisecond);

// End, an arrow step up, Home and one down in the folder of 100,000, in the list (0) and
// the grid (1) of the real window: the collection's selection change, the model's, the
// status bar and toolbar, and the menus' titles and enabled states, to the frame.
void BM_SelectionKeys(benchmark::State& state)
{
    goTo(bigFolder());
    FolderViewPreferences preferences = window().pane()->preferences();
    preferences.view = state.range(0) == 0 ? BrowserViewMode::list : BrowserViewMode::grid;
    preferences.grouping = FileGrouping::none;
    window().pane()->setPreferences(preferences);
    QCoreApplication::processEvents();
    DoziCollectionView* keys = window().paneView()->collection()->collectionView();
    keys->setFocus();
    const Qt::Key steps[] = {Qt::Key_End, Qt::Key_Up, Qt::Key_Home, Qt::Key_Down};
    size_t step = 0;
    double menus = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        QKeyEvent press(QEvent::KeyPress, steps[step++ % 4], Qt::NoModifier);
        QCoreApplication::sendEvent(keys, &press);
        QCoreApplication::processEvents();
        window().view->flush();
        QElapsedTimer menuTimer;
        menuTimer.start();
        benchmark::DoNotOptimize(MenuRules::evaluate(CommandTargets{window().app.get(), window().app.get(), false}));
        menus += double(menuTimer.nsecsElapsed()) / 1e6;
        keys->viewport()->repaint();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    state.counters["menus_ms"] = menus / double(state.iterations());
    window().pane()->setSelection({});
}
BENCHMARK(BM_SelectionKeys)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// A width change of the window (grid grouped by kind): relayout.
void BM_WidthChange(benchmark::State& state)
{
    goTo(bigFolder());
    FolderViewPreferences preferences = window().pane()->preferences();
    preferences.view = BrowserViewMode::grid;
    preferences.grouping = FileGrouping::kind;
    window().pane()->setPreferences(preferences);
    QCoreApplication::processEvents();
    int width = 1200;
    for (auto _ : state) {
        width = width == 1200 ? 1100 : 1200;
        window().view->resize(width, 800);
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_WidthChange)->Unit(benchmark::kMillisecond);

// A selection change of one item in the folder of 100,000: the inspector's update.
void BM_InspectorSelectionChange(benchmark::State& state)
{
    goTo(bigFolder());
    window().app->setShowInspector(true);
    window().view->flush();
    QCoreApplication::processEvents();
    InspectorView* inspector = window().view->inspector();
    const EntryList& shown = window().pane()->displayedEntries();
    size_t at = 0;
    for (auto _ : state) {
        at = (at + 7919) % shown.size();
        QElapsedTimer timer;
        timer.start();
        window().pane()->setSelection({shown[at].id()});
        inspector->flush();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    window().pane()->setSelection({});
    window().app->setShowInspector(false);
    window().view->flush();
}
BENCHMARK(BM_InspectorSelectionChange)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

// Choosing a folder in column 0 of the folder of 100,000: the column view's part (the new
// column's pane lists its folder afterwards).
void BM_ColumnSelectOpensColumn(benchmark::State& state)
{
    goTo(bigFolder());
    FolderViewPreferences preferences = window().pane()->preferences();
    preferences.view = BrowserViewMode::columns;
    window().pane()->setPreferences(preferences);
    window().paneView()->flush();
    QCoreApplication::processEvents();
    auto* view = qobject_cast<ColumnFileView*>(window().paneView()->modeView());
    std::vector<FileEntry> folders;
    for (const FileEntry& entry : window().pane()->entries())
        if (entry.isNavigable())
            folders.push_back(entry);
    size_t at = 0;
    for (auto _ : state) {
        const FileEntry chosen = folders[at++ % folders.size()];
        QElapsedTimer timer;
        timer.start();
        view->select(chosen, 0);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        QCoreApplication::processEvents();
    }
    view->select(std::nullopt, 0);
    preferences.view = BrowserViewMode::grid;
    window().pane()->setPreferences(preferences);
    window().paneView()->flush();
    QCoreApplication::processEvents();
}
BENCHMARK(BM_ColumnSelectOpensColumn)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

// A folder of 10,000 subfolders, made once per run.
QString manyFolders()
{
    static QTemporaryDir root(QDir::tempPath() + QStringLiteral("/dozi-uibench-folders-XXXXXX"));
    static const QString folder = [] {
        const QString made = root.path() + QStringLiteral("/many");
        for (int i = 0; i < 10000; ++i)
            QDir().mkpath(made + QStringLiteral("/folder %1").arg(i, 5, 10, QLatin1Char('0')));
        return made;
    }();
    return folder;
}

// Tab in the path bar over 10,000 subfolders that all match (warm cache): the time until the
// completed text shows; the longest main-thread turn meanwhile (matching, storing, field and
// status); and how soon a key typed while a listing runs reaches the field.
void BM_PathCompletion(benchmark::State& state)
{
    const QString folder = manyFolders();
    (void)DirectoryService().entries(QUrl::fromLocalFile(folder), false);
    MainWindowView* view = window().view.get();
    PathField* field = view->pathBar()->field();
    const QString typed = folder + QStringLiteral("/folder 0");
    double longestTurn = 0;
    double keyDelay = 0;
    auto type = [&](const QString& text) {
        field->setText(text);
        view->setPathText(text);
    };
    for (auto _ : state) {
        Q_EMIT window().app->editPathRequested();
        QCoreApplication::processEvents();
        field->setFocus();
        type(typed);
        QElapsedTimer timer;
        timer.start();
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QApplication::sendEvent(field, &tab);
        while (field->text() == typed && timer.elapsed() < 60000) {
            QElapsedTimer turn;
            turn.start();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            longestTurn = std::max(longestTurn, double(turn.nsecsElapsed()) / 1e6);
        }
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);

        type(typed);
        QKeyEvent again(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QApplication::sendEvent(field, &again);
        QElapsedTimer key;
        key.start();
        QCoreApplication::postEvent(field, new QKeyEvent(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x")));
        while (!field->text().endsWith(QLatin1Char('x')) && key.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        keyDelay = std::max(keyDelay, double(key.nsecsElapsed()) / 1e6);
        waitForPools();
        QCoreApplication::processEvents();
        view->setEditingPath(false);
    }
    state.counters["longest_main_turn_ms"] = longestTurn;
    state.counters["key_while_listing_ms"] = keyDelay;
}
BENCHMARK(BM_PathCompletion)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
} // namespace dozi
