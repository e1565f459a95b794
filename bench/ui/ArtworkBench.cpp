// The glass folder: a new key's first raster, a cached draw, and the collection scrolling over
// 100,000 entries of which a third are folders in all six colours.
#include "CollectionBenchSupport.h"

#include "presentation/FolderAppearanceStore.h"
#include "state/services/AppContext.h"
#include "state/window/PaneModel.h"
#include "storage/SQLiteStore.h"
#include "ui/collection/DoziCollectionView.h"
#include "ui/collection/NativeFileCollection.h"
#include "ui/presentation/FolderArtwork.h"
#include "ui/presentation/GlassFolderRenderer.h"

#include <QApplication>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>

namespace dozi::bench {
namespace {

void firstRaster(benchmark::State& state)
{
    int made = 0;
    for (auto _ : state) {
        // An unknown colour name draws teal under a key of its own: always a new image.
        const auto glass = GlassFolderRenderer::image(QStringLiteral("bench-%1").arg(made++));
        benchmark::DoNotOptimize(glass->raster(QSize(120, 113)).constBits());
    }
}
BENCHMARK(firstRaster)->Unit(benchmark::kMillisecond);

void cachedDraw(benchmark::State& state)
{
    QImage canvas(200, 200, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&canvas);
    const FolderAppearance appearance(QStringLiteral("coral"), QStringLiteral("star.fill"), std::nullopt);
    FolderArtwork::paint(painter, QRectF(10, 10, 120, 120), FileKind::folder, appearance);
    for (auto _ : state)
        FolderArtwork::paint(painter, QRectF(10, 10, 120, 120), FileKind::folder, appearance);
}
BENCHMARK(cachedDraw)->Unit(benchmark::kMicrosecond);

// Every third entry a folder whose name gives one of the six colours.
std::vector<FileEntry> colouredEntries(int count)
{
    static const char* const names[] = {"Documents", "Pictures", "Movies", "Archives", "Library", "Projects"};
    std::vector<FileEntry> entries = generatedEntries(count);
    for (size_t i = 0; i < entries.size(); i += 3) {
        const QString name = QString::fromLatin1(names[(i / 3) % 6]);
        const QUrl url = QUrl::fromLocalFile(QStringLiteral("/bench/f%1/").arg(i) + name);
        const FileEntry& old = entries[i];
        entries[i] = FileEntry(QStringLiteral("2:%1:").arg(i) + url.path(), url, name, true, false, false, 0,
                               old.modifiedAt, std::nullopt, FileKind::folder, FileAvailability::local, QStringList(),
                               true, false);
    }
    return entries;
}

struct FolderScene {
    QTemporaryDir folder{QDir::currentPath() + QStringLiteral("/uibench-XXXXXX")};
    std::shared_ptr<SQLiteStore> store;
    std::shared_ptr<AppContext> context;
    std::unique_ptr<PaneModel> pane;
    std::unique_ptr<QWidget> window;
    NativeFileCollection* collection = nullptr;

    FolderScene()
    {
        store = std::shared_ptr<SQLiteStore>(
            SQLiteStore::open(QUrl::fromLocalFile(folder.filePath(QStringLiteral("store.sqlite")))).value().release());
        context = AppContext::makeDefault(store);
        QDir(folder.path()).mkdir(QStringLiteral("empty"));
        pane = std::make_unique<PaneModel>(QUrl::fromLocalFile(folder.filePath(QStringLiteral("empty"))), store, false,
                                           context);
        while (pane->isLoading() || !pane->loadedLocation())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        pane->setEntries(colouredEntries(100'000));
        window = std::make_unique<QWidget>();
        window->resize(1200, 800);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        collection = new NativeFileCollection(pane.get(), nullptr, &FolderAppearanceStore::shared(), window.get());
        layout->addWidget(collection);
        window->show();
        QCoreApplication::processEvents();
        collection->updateNow();
    }
};

void folderScrolling(benchmark::State& state)
{
    static FolderScene* scene = new FolderScene;
    QScrollBar* bar = scene->collection->collectionView()->verticalScrollBar();
    std::vector<double> steps;
    for (auto _ : state) {
        steps.clear();
        bar->setValue(0);
        for (int i = 0; i < 1000; ++i) {
            const auto start = std::chrono::steady_clock::now();
            bar->setValue(bar->value() + 97);
            scene->collection->collectionView()->viewport()->repaint();
            steps.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
    }
    std::sort(steps.begin(), steps.end());
    double sum = 0;
    for (const double step : steps)
        sum += step;
    state.counters["mean_ms"] = sum / double(steps.size());
    state.counters["p99_ms"] = steps[steps.size() * 99 / 100];
}
BENCHMARK(folderScrolling)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace dozi::bench
