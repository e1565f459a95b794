#pragma once

#include "common/Date.h"
#include "downloads/SmartDownloadsService.h"
#include "state/AppEnvironment.h"
#include "state/BatchCursor.h"
#include "state/Clock.h"
#include "state/DirectoryChangeWatcher.h"
#include "state/Scheduler.h"
#include "state/StandardLocations.h"
#include "state/UserDefaults.h"

#include <QCalendar>

#include <functional>
#include <memory>

namespace dozi {

class SQLiteStore;

// Everything a model needs from the process and the desktop, handed to every model: no
// model reads the environment, the settings or a clock by itself.
struct AppContext {
    std::shared_ptr<SQLiteStore> store;
    AppEnvironment environment;
    std::shared_ptr<UserDefaults> defaults;
    StandardLocations locations;
    std::shared_ptr<Scheduler> scheduler;
    std::shared_ptr<Clock> clock;
    BatchCursorFactory listingCursors;
    WatcherFactory watchers;
    // The Smart Downloads analysis (a test may hold one in flight).
    std::function<SmartDownloadsSnapshot(const std::vector<FileEntry>&, const QUrl&, const SmartDownloadsOptions&)>
        downloadsAnalyzer;
    // The current date and calendar, read off the main thread too.
    std::function<Date()> currentDate;
    QCalendar calendar;

    // The real parts: the environment and folders of this process, QSettings, timers, the
    // steady clock and the core's listings.
    static std::shared_ptr<AppContext> makeDefault(std::shared_ptr<SQLiteStore> store);
};

} // namespace dozi
