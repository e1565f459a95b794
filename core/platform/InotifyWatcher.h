#pragma once

#include "common/Result.h"

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/types.h>

namespace dozi {

// The process's one inotify descriptor, read on a worker thread of its own. Callers watch
// folders they have opened (an O_PATH descriptor is enough): the watch is added through
// /proc/self/fd/N, so the caller can close its descriptor at once and nothing held here
// keeps the folder's file system from being unmounted. The kernel gives one watch per
// inode; several subscriptions on one inode share it and it is removed with the last one.
class InotifyWatcher {
public:
    // Changes of the watched folder itself, in the terms of a folder's vnode events.
    enum Change : uint32_t {
        changeWrite = 1u << 0,   // an entry was added, removed or renamed
        changeExtend = 1u << 1,  // an entry was added
        changeLink = 1u << 2,    // a subfolder came or went (the folder's link count changed)
        changeAttrib = 1u << 3,  // the folder's own attributes changed
        changeRename = 1u << 4,  // the folder was moved or renamed
        changeDelete = 1u << 5,  // the folder was removed
        changeRevoke = 1u << 6,  // its file system was unmounted
        changeOverflow = 1u << 7, // the kernel queue overflowed: anything may have changed
        changeEntryContent = 1u << 8 // an entry's data was written or its attributes changed
    };

    // Runs on the worker thread with the changes of one read, or'ed together. It may run
    // once more after `unwatch` returns, so it must stay safe to call.
    using Callback = std::function<void(uint32_t changes)>;
    // Runs on the worker thread, before the subscription's Callback for the same read, with the
    // names of the entries the read's events concern (in event order, repeats kept).
    using NamesCallback = std::function<void(std::vector<QByteArray> names)>;

    static InotifyWatcher& shared();

    ~InotifyWatcher();
    InotifyWatcher(const InotifyWatcher&) = delete;
    InotifyWatcher& operator=(const InotifyWatcher&) = delete;

    // Watches the folder open at `fd`; `path` is only used in error values. Returns a
    // subscription number for `unwatch`. Fails with the POSIX error of inotify_init1 or
    // inotify_add_watch (ENOTDIR when `fd` is no folder, ENOSPC at the watch limit). With
    // `entryContents` the subscription also hears changeEntryContent (writes into the
    // folder's entries, their attributes); the kernel watch then asks for those events too,
    // and subscribers that did not ask never hear them.
    // With `names` the subscription also hears which entries changed.
    Result<uint64_t> watchDescriptor(int fd, const QString& path, Callback callback, bool entryContents = false,
                                     NamesCallback names = nullptr);
    // Ends a subscription; an unknown number does nothing.
    void unwatch(uint64_t subscription);

    // Kernel watches and subscriptions held now.
    size_t watchedInodeCount() const;
    size_t subscriptionCount() const;

    // The changes one inotify event stands for (`named`: the event concerns an entry
    // inside the folder rather than the folder itself).
    static uint32_t changesFor(uint32_t inotifyMask, bool named);

private:
    InotifyWatcher() = default;

    struct Subscriber {
        std::shared_ptr<Callback> callback;
        bool entryContents = false;
        std::shared_ptr<NamesCallback> names;
    };
    struct Watch {
        dev_t device = 0;
        ino_t inode = 0;
        std::map<uint64_t, Subscriber> subscribers;
    };

    Status startLocked(const QString& path);
    void run();
    void dispatch(const char* buffer, size_t length);

    mutable std::mutex mutex_;
    int inotifyFd_ = -1;
    int wakeFd_ = -1;
    std::thread worker_;
    uint64_t nextSubscription_ = 1;
    std::map<int, Watch> watches_;             // by watch descriptor
    std::map<uint64_t, int> subscriptionWatch_; // subscription -> watch descriptor
};

} // namespace dozi
