#pragma once

#include "common/Calendar.h"
#include "common/Date.h"
#include "downloads/SmartDownloadsService.h"
#include "state/services/AppEnvironment.h"
#include "state/folders/BatchCursor.h"
#include "state/services/Clock.h"
#include "state/tools/DeveloperToolsUI.h"
#include "state/folders/DirectoryChangeWatcher.h"
#include "state/services/Scheduler.h"
#include "state/services/StandardLocations.h"
#include "state/services/UserDefaults.h"
#include "state/commands/DoziFileClipboard.h"
#include "state/commands/OperationGateway.h"
#include "state/tools/PreviewController.h"
#include "state/services/Seams.h"
#include "state/folders/VolumeSource.h"
#include "state/window/SplitLayoutRegistry.h"
#include "state/application/SystemOpener.h"

#include <chrono>
#include <functional>
#include <memory>

namespace dozi {

class SQLiteStore;
class FolderAppearanceStore;
class ServerMounter;
class SuggestionMemoryStore;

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
    // The Smart Downloads analysis with its kind groups (a test may hold one in flight).
    std::function<SmartDownloadsService::Analysis(const std::vector<FileEntry>&, const QUrl&,
                                                  const SmartDownloadsOptions&)>
        downloadsAnalyzer;
    // The current date and calendar, read off the main thread too.
    std::function<Date()> currentDate;
    Calendar calendar = Calendar::system();

    // The window models' seams.
    std::shared_ptr<OperationGateway> gateway;
    std::shared_ptr<SystemOpener> opener;
    // One per process (tests make their own; the developer tools come from the platform).
    std::shared_ptr<SplitLayoutRegistry> splitLayouts;
    std::shared_ptr<FolderAppearanceStore> folderAppearances;
    std::shared_ptr<DeveloperToolsUI> developerTools;
    std::shared_ptr<DoziFileClipboard> clipboard;
    std::shared_ptr<PreviewController> preview;
    // Absent until the platform supplies them: share and choose-folder then do nothing.
    std::shared_ptr<SharePicker> sharePicker;
    std::shared_ptr<FolderChooser> folderChooser;
    // Absent until the platform supplies it: a view's "Choose…" then does nothing.
    std::shared_ptr<FilePanels> filePanels;
    std::shared_ptr<VolumeSource> volumes;
    // Mounts a file server's share for Connect to Server (absent: no mount can start).
    std::shared_ptr<ServerMounter> servers;
    // Ejecting runs this program ("gio", found on PATH once) with "mount -e MOUNTPOINT".
    QString ejectProgram;
    std::chrono::milliseconds ejectTimeout{30000};
    // Each window model's suggestion memory over the store (a test may wrap it).
    std::function<std::unique_ptr<SuggestionMemoryStore>(SQLiteStore&)> makeSuggestionMemory;
    // A suggestion memory over `store` (made by makeSuggestionMemory when set), shared with the
    // store kept open for as long as it lives.
    std::shared_ptr<SuggestionMemoryStore> sharedSuggestionMemory(const std::shared_ptr<SQLiteStore>& store) const;

    // The real parts: the environment and folders of this process, QSettings, timers, the
    // steady clock and the core's listings.
    static std::shared_ptr<AppContext> makeDefault(std::shared_ptr<SQLiteStore> store);
    // The same, with the window models' engine gateway (the opener stays for the platform to
    // set: it needs the desktop).
    static std::shared_ptr<AppContext> makeDefault(std::shared_ptr<SQLiteStore> store,
                                                   std::shared_ptr<FileOperationEngine> engine);
};

} // namespace dozi
