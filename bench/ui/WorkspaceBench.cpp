// The workspace page over 1,000 references (folders, documents and missing items): the page
// shown with its finished check (summary, sections, the cards in view), target under 100 ms,
// and one filter keystroke on the main thread, target under 16 ms. Cards are made only for
// the rows in view, so neither grows with the workspace.
#include "search/WorkspaceRepository.h"
#include "state/services/AppContext.h"
#include "state/window/AppModel.h"
#include "storage/SQLiteStore.h"
#include "ui/workspaces/WorkspaceDetailView.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace dozi;

namespace {

struct WorkspaceScene {
    QTemporaryDir data{QDir::currentPath() + QStringLiteral("/uibench-XXXXXX")};
    std::unique_ptr<AppModel> app;
    std::optional<Workspace> workspace;

    explicit WorkspaceScene(int count)
    {
        QDir root(data.path());
        root.mkdir(QStringLiteral("files"));
        root.mkdir(QStringLiteral("refs"));
        std::vector<QUrl> references;
        for (int i = 0; i < count; ++i) {
            const QString base = data.filePath(QStringLiteral("refs/item-%1").arg(i, 4, 10, QLatin1Char('0')));
            switch (i % 5) {
            case 0:
            case 1:
                QDir().mkdir(base);
                references.push_back(QUrl::fromLocalFile(base));
                break;
            case 2:
            case 3: {
                QFile file(base + QStringLiteral(".txt"));
                if (file.open(QIODevice::WriteOnly))
                    file.write("notes\n");
                references.push_back(QUrl::fromLocalFile(file.fileName()));
                break;
            }
            default:
                references.push_back(QUrl::fromLocalFile(base + QStringLiteral(".missing")));
            }
        }
        auto store = std::shared_ptr<SQLiteStore>(
            SQLiteStore::open(QUrl::fromLocalFile(data.filePath(QStringLiteral("store.sqlite")))).value().release());
        workspace = WorkspaceRepository(*store).create(QStringLiteral("Large"), references, QStringLiteral("teal")).value();
        auto context = AppContext::makeDefault(store);
        app = std::make_unique<AppModel>(context, QUrl::fromLocalFile(data.filePath(QStringLiteral("files"))), false);
    }
};

void settle(const std::function<bool()>& done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// From the check's result reaching the page to the page drawn.
void workspacePageShown(benchmark::State& state)
{
    WorkspaceScene scene(int(state.range(0)));
    for (auto _ : state) {
        WorkspaceDetailView page(scene.app.get(), *scene.workspace);
        page.resize(1100, 800);
        page.show();
        settle([&] { return page.loaded(); });
        benchmark::DoNotOptimize(page.grab());
    }
}
BENCHMARK(workspacePageShown)->Arg(1000)->Unit(benchmark::kMillisecond);

// One keystroke of the window's workspace filter: the sections narrowed and drawn.
void workspaceFilterKeystroke(benchmark::State& state)
{
    WorkspaceScene scene(int(state.range(0)));
    WorkspaceDetailView page(scene.app.get(), *scene.workspace);
    page.resize(1100, 800);
    page.show();
    settle([&] { return page.loaded(); });
    const QStringList queries{QStringLiteral("item-0"), QStringLiteral("item-00"), QStringLiteral("item-0")};
    size_t step = 0;
    for (auto _ : state) {
        scene.app->setWorkspaceQuery(queries[step++ % size_t(queries.size())]);
        benchmark::DoNotOptimize(page.grab());
    }
    scene.app->setWorkspaceQuery(QString());
}
BENCHMARK(workspaceFilterKeystroke)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace
