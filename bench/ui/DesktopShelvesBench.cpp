// The desktop shelves' arrange after a change of the Desktop's listing: a 2,000-item Desktop
// in eight kinds, eight shelves live offscreen. Target: under 50 ms per arrange.
#include "engine/FileOperationEngine.h"
#include "execution/OperationPerformer.h"
#include "platform/SystemTrashProvider.h"
#include "state/services/AppContext.h"
#include "state/desktop/DesktopController.h"
#include "state/window/PaneModel.h"
#include "storage/SQLiteStore.h"
#include "ui/desktop/QtShelfWindows.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

using namespace dozi;

namespace {

class BenchDisplay : public DisplaySource {
public:
    std::vector<DesktopDisplayDescriptor> displays() const override
    {
        return {{QStringLiteral("main"), QStringLiteral("Bench"), DisplayBounds{QStringLiteral("main"), 0, 0, 1440, 875}}};
    }
};

QString desktopOf(int count)
{
    static const char* extensions[] = {"png", "pdf", "mp4", "mp3", "zip", "deb", "xyz"};
    const QString folder = QDir::currentPath() + QStringLiteral("/shelves-desktop-%1").arg(count);
    if (QFile::exists(folder + QStringLiteral("/.complete")))
        return folder;
    QDir().mkpath(folder);
    for (int i = 0; i < count; ++i) {
        if (i % 8 == 0) {
            QDir().mkpath(folder + QStringLiteral("/folder-%1").arg(i));
            continue;
        }
        const QString name = QStringLiteral("/item-%1.%2").arg(i).arg(QLatin1String(extensions[i % 8 - 1]));
        const int fd = ::open(QFile::encodeName(folder + name).constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (fd >= 0)
            ::close(fd);
    }
    QFile done(folder + QStringLiteral("/.complete"));
    done.open(QIODevice::WriteOnly);
    return folder;
}

void settle(const std::function<bool()>& done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void shelvesArrangeAfterListingChange(benchmark::State& state)
{
    const QString folder = desktopOf(int(state.range(0)));
    const QString data = QDir::currentPath() + QStringLiteral("/shelves-bench-data");
    QDir(data).removeRecursively();
    auto store = std::shared_ptr<SQLiteStore>(SQLiteStore::open(QUrl::fromLocalFile(data + "/Dozi.sqlite")).value());
    auto engine = std::make_shared<FileOperationEngine>(store, std::make_shared<SystemTrashProvider>(),
                                                        OperationPerformer::execution());
    std::shared_ptr<AppContext> context = AppContext::makeDefault(store, engine);
    context->environment.desktopDirectory = folder;
    context->environment.dataDirectory = data;
    auto windows = std::make_shared<QtShelfWindows>([] {
        ShelfWindow::Seams none;
        none.mouseButtonDown = [] { return false; };
        return none;
    });
    {
        DesktopController controller(*context, DesktopController::Platform{windows, std::make_shared<BenchDisplay>(),
                                                                           nullptr, {}});
        QFuture<void> run = controller.enableRun();
        settle([&] { return run.isFinished(); });
        PaneModel* pane = controller.model()->activePane();
        settle([&] { return !pane->isLoading() && pane->entries().size() >= size_t(state.range(0)); });
        settle([&] { return controller.shelfCount() == 8; });
        for (auto _ : state) {
            state.PauseTiming();
            const quint64 generation = pane->loadedGeneration();
            pane->refresh();
            settle([&] { return !pane->isLoading() && pane->loadedGeneration() != generation; });
            state.ResumeTiming();
            controller.arrange(false);
            // The shelves' views take the new entries on the next turn.
            QCoreApplication::processEvents();
        }
        state.counters["shelves"] = controller.shelfCount();
        state.counters["viewsBuilt"] = windows->hostedCount();
        controller.disable();
    }
    QCoreApplication::processEvents();
}

} // namespace

// A fixed count: each listing change (untimed) takes far longer than the arrange it precedes.
BENCHMARK(shelvesArrangeAfterListingChange)->Arg(2000)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();
