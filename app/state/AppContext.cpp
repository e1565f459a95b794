/*
 * Assembles the context the real application runs on, from the process's environment, system
 * folders, timers and clocks, around a store the caller supplies.
 */
#include "state/AppContext.h"

#include "storage/SQLiteStore.h"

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
    context->downloadsAnalyzer = &SmartDownloadsService::analyze;
    context->currentDate = &Date::now;
    // calendar is not set above, so it keeps QCalendar's default, the Gregorian one.
    return context;
}

} // namespace dozi
