#pragma once

#include "common/Result.h"
#include "state/services/Clock.h"
#include "state/folders/DirectoryEventQueue.h"

#include <QByteArray>
#include <QSet>
#include <QUrl>

#include <functional>
#include <memory>

namespace dozi {

class DirectoryEventLifetime;
class FolderChangeNames;

// What changed in a watched folder since it was last asked: the names of the entries added,
// removed or written, or anything at all (the folder itself changed, the kernel's queue
// overflowed, or a change came without a name).
struct FolderChanges {
    bool everything = false;
    QSet<QByteArray> names;
};

// Watches one folder's entries (not deeper) through the process's inotify watcher and calls
// `onChange` on the main thread once a burst of changes has settled. Destroying it stops the
// watch; nothing is called afterwards.
class DirectoryChangeWatcher {
public:
    static constexpr std::chrono::milliseconds latency{150};

    // Fails with "Folder change notifications are unavailable." when the folder cannot be
    // pinned or watched (gone, not a folder, the watch limit reached), and "Folder change
    // notifications could not start." when the event queue is not running.
    static Result<std::unique_ptr<DirectoryChangeWatcher>> start(const QUrl& folder, std::function<void()> onChange,
                                                                 EventTimer& timer = DirectoryEventQueue::shared(),
                                                                 std::shared_ptr<const Clock> clock = nullptr);
    ~DirectoryChangeWatcher();
    DirectoryChangeWatcher(const DirectoryChangeWatcher&) = delete;
    DirectoryChangeWatcher& operator=(const DirectoryChangeWatcher&) = delete;

    void stop();
    // The changes heard since the last call (or the start), handed over and forgotten.
    FolderChanges takeChanges();

    static QString unavailableText();
    static QString couldNotStartText();

private:
    DirectoryChangeWatcher(std::shared_ptr<DirectoryEventLifetime> lifetime, std::shared_ptr<FolderChangeNames> names);

    std::shared_ptr<DirectoryEventLifetime> lifetime_;
    std::shared_ptr<FolderChangeNames> names_;
};

// Makes a pane's watcher; a context may hand out one that fails, for tests.
using WatcherFactory = std::function<Result<std::unique_ptr<DirectoryChangeWatcher>>(const QUrl& folder,
                                                                                     std::function<void()> onChange)>;

WatcherFactory inotifyWatcherFactory();

} // namespace dozi
