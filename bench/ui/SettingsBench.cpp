// The Suggestions settings with 10,000 learned choices: the pane drawn once the load returns,
// and a scroll step of the list drawn. Only rows near view are made.
#include "common/FileUrl.h"
#include "downloads/SuggestionMemoryRecord.h"
#include "state/services/AppContext.h"
#include "state/services/MainThread.h"
#include "state/window/AppModel.h"
#include "state/services/DoziServices.h"
#include "state/desktop/DesktopController.h"
#include "ui/settings/DoziSettingsView.h"
#include "ui/settings/SuggestionsSettingsPane.h"
#include "ui/kit/LazyRowList.h"
#include "ui/window/QtWindowHost.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThreadPool>

#include <benchmark/benchmark.h>

#include <algorithm>

using namespace dozi;

namespace {

std::vector<SuggestionMemoryRecord> learnedChoices(int count)
{
    std::vector<SuggestionMemoryRecord> records;
    records.reserve(size_t(count));
    const Date now = Date::now();
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("Invoice %1.pdf").arg(i, 5, 10, QLatin1Char('0'));
        records.push_back({QUuid::createUuid(), QUrl::fromLocalFile(QStringLiteral("/home/user/Downloads/") + name),
                           QUrl::fromLocalFile(QStringLiteral("/home/user/Documents/Invoices/2026/") + name),
                           Date{now.sinceReference - i}});
    }
    return records;
}

// The services on a store in a folder of their own, shelves off.
struct Settings {
    Settings()
    {
        DoziServices::Setup setup;
        setup.environment.dataDirectory = folder.path() + QStringLiteral("/data");
        setup.environment.startDirectory = folder.path();
        setup.dataHome = folder.path();
        setup.makeContext = [](std::shared_ptr<SQLiteStore> store, std::shared_ptr<FileOperationEngine> engine) {
            return AppContext::makeDefault(std::move(store), std::move(engine));
        };
        setup.makeDesktop = [](const AppContext& context) -> std::unique_ptr<DesktopController> {
            return std::make_unique<DesktopController>(context, DesktopController::Platform{});
        };
        setup.host = std::make_shared<QtWindowHost>();
        runtime = std::make_unique<DoziRuntime>(setup);
        runtime->services()->settingsSelection = QStringLiteral("suggestions");
        view = std::make_unique<DoziSettingsView>(runtime->services());
        view->show();
        waitForPools();
        QCoreApplication::processEvents();
        pane = static_cast<SuggestionsSettingsPane*>(view->pane(QStringLiteral("suggestions")));
    }

    QTemporaryDir folder{QDir::currentPath() + QStringLiteral("/uibench-XXXXXX")};
    std::unique_ptr<DoziRuntime> runtime;
    std::unique_ptr<DoziSettingsView> view;
    SuggestionsSettingsPane* pane = nullptr;
};

// From the load's result to the pane drawn.
void suggestionsShown(benchmark::State& state)
{
    Settings settings;
    const std::vector<SuggestionMemoryRecord> records = learnedChoices(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        settings.view->setRecords({});
        QCoreApplication::processEvents();
        state.ResumeTiming();
        settings.view->setRecords(records);
        benchmark::DoNotOptimize(settings.view->grab());
    }
}
BENCHMARK(suggestionsShown)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(10);

// One scroll step of the learned choices, drawn; p99 over the iterations as a counter.
void suggestionsScroll(benchmark::State& state)
{
    Settings settings;
    settings.view->setRecords(learnedChoices(10000));
    QCoreApplication::processEvents();
    LazyRowList* list = settings.pane->list();
    QScrollBar* bar = list->verticalScrollBar();
    std::vector<double> steps;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const int next = bar->value() + bar->pageStep() / 3;
        bar->setValue(next >= bar->maximum() ? 0 : next);
        benchmark::DoNotOptimize(list->viewport()->grab());
        steps.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(steps.begin(), steps.end());
    state.counters["p99_ms"] = steps.empty() ? 0 : steps[std::min(steps.size() - 1, steps.size() * 99 / 100)];
}
BENCHMARK(suggestionsScroll)->Iterations(300)->Unit(benchmark::kMillisecond);

} // namespace
