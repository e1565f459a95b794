#include "state/services/AppContext.h"

#include "downloads/SuggestionMemoryStore.h"
#include "presentation/FolderAppearanceStore.h"
#include "storage/SQLiteStore.h"

#include <QStandardPaths>

namespace dozi {

std::shared_ptr<AppContext> AppContext::makeDefault(std::shared_ptr<SQLiteStore> store)
{
    auto context = std::make_shared<AppContext>();
    context->store = std::move(store);
    context->environment = AppEnvironment::fromProcess();
    context->defaults = std::make_shared<SettingsUserDefaults>();
    context->locations = StandardLocations::fromSystem();
    context->scheduler = std::make_shared<TimerScheduler>();
    context->clock = std::make_shared<SteadyClock>();
    context->listingCursors = directoryBatchCursors();
    context->watchers = inotifyWatcherFactory();
    context->downloadsAnalyzer = &SmartDownloadsService::analyzeWithKinds;
    context->currentDate = &Date::now;
    context->splitLayouts = std::make_shared<SplitLayoutRegistry>(context->environment, context->defaults);
    // The process's one store of folder appearances, never destroyed.
    context->folderAppearances = std::shared_ptr<FolderAppearanceStore>(&FolderAppearanceStore::shared(),
                                                                        [](FolderAppearanceStore*) {});
    context->makeSuggestionMemory = [](SQLiteStore& store) { return std::make_unique<SuggestionMemoryStore>(store); };
    context->preview = std::make_shared<PreviewController>();
    context->volumes = std::make_shared<VolumeMonitor>();
    context->ejectProgram = QStandardPaths::findExecutable(QStringLiteral("gio"));
    return context;
}

std::shared_ptr<AppContext> AppContext::makeDefault(std::shared_ptr<SQLiteStore> store,
                                                    std::shared_ptr<FileOperationEngine> engine)
{
    auto context = makeDefault(std::move(store));
    context->gateway = std::make_shared<EngineGateway>(std::move(engine));
    return context;
}

std::shared_ptr<SuggestionMemoryStore> AppContext::sharedSuggestionMemory(const std::shared_ptr<SQLiteStore>& store) const
{
    std::unique_ptr<SuggestionMemoryStore> memory =
        makeSuggestionMemory ? makeSuggestionMemory(*store) : std::make_unique<SuggestionMemoryStore>(*store);
    return sharedOverStore(std::move(memory), store);
}

} // namespace dozi
