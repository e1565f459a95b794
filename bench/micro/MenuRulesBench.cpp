// Every menu title and enabled state recomputed for a window whose pane lists 100,000 entries
// with 50,000 selected: this runs after every change of the focused model.
#include "common/FileUrl.h"
#include "state/services/AppContext.h"
#include "state/window/AppModel.h"
#include "state/commands/MenuRules.h"
#include "state/window/PaneModel.h"
#include "storage/SQLiteStore.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <random>

namespace {

std::vector<dozi::FileEntry> makeEntries(const QString& folder, size_t count)
{
    std::mt19937_64 random(100000);
    std::vector<dozi::FileEntry> entries;
    entries.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const QString name = QStringLiteral("file-%1-%2.txt").arg(random() % 1000000).arg(i);
        const QUrl url = dozi::fileUrl(folder + QLatin1Char('/') + name);
        entries.emplace_back(QStringLiteral("1:%1:%2/%3").arg(i).arg(folder, name), url, name, false, false, false,
                             qint64(random() % 100000000), dozi::Date{double(random() % 100000000)}, std::nullopt,
                             dozi::FileKind(dozi::FileKind::document), dozi::FileAvailability::local, QStringList(),
                             true, false);
    }
    return entries;
}

void menuState(benchmark::State& state)
{
    static int argc = 1;
    static char name[] = "dozi-microbench";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
    QTemporaryDir folder;
    auto store = dozi::SQLiteStore::open(QUrl::fromLocalFile(folder.filePath(QStringLiteral("bench.sqlite"))));
    if (!store.ok()) {
        state.SkipWithError("no store");
        return;
    }
    auto context = dozi::AppContext::makeDefault(std::shared_ptr<dozi::SQLiteStore>(std::move(store).value()));
    context->defaults = std::make_shared<dozi::MemoryUserDefaults>();
    dozi::AppModel model(context, dozi::fileUrl(folder.path()), false);
    dozi::PaneModel* pane = model.activePane();
    // The empty folder's own listing ends first; then the pane holds the large list.
    while (pane->isLoading() || !pane->loadedLocation())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    pane->setEntries(makeEntries(folder.path(), 100000));
    QSet<QString> selection;
    for (size_t i = 0; i < pane->entries().size(); i += 2)
        selection.insert(pane->entries()[i].id());
    pane->setSelection(selection);
    (void)pane->displayedEntries(); // the views have drawn it already
    const dozi::CommandTargets targets{&model, &model, false};
    for (auto _ : state) {
        dozi::MenuState shown = dozi::MenuRules::evaluate(targets);
        benchmark::DoNotOptimize(shown.data());
    }
}

} // namespace

BENCHMARK(menuState)->Name("MenuState/100k-entries-50k-selected")->Unit(benchmark::kMicrosecond);
