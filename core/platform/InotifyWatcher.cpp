#include "platform/InotifyWatcher.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dozi {

namespace {

// What a folder's vnode events cover: its entries, its own attributes, its own name and
// existence. Changes inside the files it holds are not the folder's.
constexpr uint32_t folderMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_MOVE_SELF
                                | IN_DELETE_SELF | IN_ONLYDIR;
// Added for subscribers that follow writes into the folder's entries as well. Masks are
// only ever added to a kernel watch (IN_MASK_ADD), so one subscriber never takes events
// away from another on the same inode.
constexpr uint32_t entryContentMask = IN_MODIFY | IN_CLOSE_WRITE;
// How long the events after a read gather before the next (the first after a quiet spell is
// read at once).
constexpr int gatherMs = 20;

} // namespace

InotifyWatcher& InotifyWatcher::shared()
{
    static InotifyWatcher watcher;
    return watcher;
}

InotifyWatcher::~InotifyWatcher()
{
    if (worker_.joinable()) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
        worker_.join();
    }
    if (inotifyFd_ >= 0)
        ::close(inotifyFd_);
    if (wakeFd_ >= 0)
        ::close(wakeFd_);
}

uint32_t InotifyWatcher::changesFor(uint32_t mask, bool named)
{
    uint32_t changes = 0;
    if (mask & IN_Q_OVERFLOW)
        changes |= changeOverflow;
    if (mask & (IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO))
        changes |= changeWrite;
    if (mask & (IN_CREATE | IN_MOVED_TO))
        changes |= changeExtend;
    if ((mask & IN_ISDIR) && (mask & (IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO)))
        changes |= changeLink;
    // A directory watch also reports attribute changes of the entries inside: those are
    // changes of an entry, not of the folder.
    if ((mask & IN_ATTRIB) && !named)
        changes |= changeAttrib;
    if (named && (mask & (IN_ATTRIB | IN_MODIFY | IN_CLOSE_WRITE)))
        changes |= changeEntryContent;
    if (mask & IN_MOVE_SELF)
        changes |= changeRename;
    if (mask & IN_DELETE_SELF)
        changes |= changeDelete;
    if (mask & IN_UNMOUNT)
        changes |= changeRevoke;
    return changes;
}

Status InotifyWatcher::startLocked(const QString& path)
{
    if (worker_.joinable())
        return {};
    const int notify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (notify < 0)
        return lastPosixError(path);
    const int wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake < 0) {
        const Error error = lastPosixError(path);
        ::close(notify);
        return error;
    }
    inotifyFd_ = notify;
    wakeFd_ = wake;
    worker_ = std::thread([this] { run(); });
    return {};
}

Result<uint64_t> InotifyWatcher::watchDescriptor(int fd, const QString& path, Callback callback, bool entryContents,
                                                 NamesCallback names)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return lastPosixError(path);
    if (!S_ISDIR(info.st_mode))
        return Error::posix(ENOTDIR, path);

    std::lock_guard lock(mutex_);
    DOZI_TRY(startLocked(path));

    // The magic link leads to the very inode open at `fd`, whatever its path is now.
    const QByteArray procPath = "/proc/self/fd/" + QByteArray::number(fd);
    const uint32_t mask = folderMask | IN_MASK_ADD | (entryContents ? entryContentMask : 0);
    const int wd = ::inotify_add_watch(inotifyFd_, procPath.constData(), mask);
    if (wd < 0)
        return lastPosixError(path);

    auto found = watches_.find(wd);
    if (found != watches_.end() && (found->second.device != info.st_dev || found->second.inode != info.st_ino)) {
        // A number the kernel gave up (its IN_IGNORED not read yet) now names another inode.
        for (const auto& [subscription, unused] : found->second.subscribers)
            subscriptionWatch_.erase(subscription);
        watches_.erase(found);
        found = watches_.end();
    }
    if (found == watches_.end()) {
        Watch watch;
        watch.device = info.st_dev;
        watch.inode = info.st_ino;
        found = watches_.emplace(wd, std::move(watch)).first;
    }
    const uint64_t subscription = nextSubscription_++;
    found->second.subscribers.emplace(subscription,
                                      Subscriber{std::make_shared<Callback>(std::move(callback)), entryContents,
                                                 names ? std::make_shared<NamesCallback>(std::move(names)) : nullptr});
    subscriptionWatch_.emplace(subscription, wd);
    return subscription;
}

void InotifyWatcher::unwatch(uint64_t subscription)
{
    std::lock_guard lock(mutex_);
    const auto owner = subscriptionWatch_.find(subscription);
    if (owner == subscriptionWatch_.end())
        return;
    const int wd = owner->second;
    subscriptionWatch_.erase(owner);
    const auto watch = watches_.find(wd);
    if (watch == watches_.end())
        return;
    watch->second.subscribers.erase(subscription);
    if (watch->second.subscribers.empty()) {
        ::inotify_rm_watch(inotifyFd_, wd);
        watches_.erase(watch);
    }
}

size_t InotifyWatcher::watchedInodeCount() const
{
    std::lock_guard lock(mutex_);
    return watches_.size();
}

size_t InotifyWatcher::subscriptionCount() const
{
    std::lock_guard lock(mutex_);
    return subscriptionWatch_.size();
}

void InotifyWatcher::run()
{
    // Large enough for many events of the longest name; aligned for inotify_event.
    alignas(struct inotify_event) static thread_local char buffer[64 * 1024];
    pollfd fds[2] = {{inotifyFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    for (;;) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents)
            return;
        for (;;) {
            const ssize_t length = ::read(inotifyFd_, buffer, sizeof buffer);
            if (length < 0) {
                if (errno == EINTR)
                    continue;
                break; // EAGAIN: drained
            }
            if (length == 0)
                break;
            dispatch(buffer, static_cast<size_t>(length));
        }
        // The events that follow gather meanwhile: a program writing many files in a watched
        // folder (a copy into it) would otherwise wake this thread for each of its calls and pay
        // for the wake in every one.
        pollfd stop = {wakeFd_, POLLIN, 0};
        if (::poll(&stop, 1, gatherMs) > 0)
            return;
    }
}

void InotifyWatcher::dispatch(const char* buffer, size_t length)
{
    std::vector<std::pair<std::shared_ptr<Callback>, uint32_t>> calls;
    auto note = [&calls](const std::shared_ptr<Callback>& callback, uint32_t changes) {
        for (auto& call : calls)
            if (call.first == callback) {
                call.second |= changes;
                return;
            }
        calls.emplace_back(callback, changes);
    };
    std::vector<std::pair<std::shared_ptr<NamesCallback>, std::vector<QByteArray>>> named;
    auto noteName = [&named](const std::shared_ptr<NamesCallback>& callback, QByteArray name) {
        for (auto& call : named)
            if (call.first == callback) {
                call.second.push_back(std::move(name));
                return;
            }
        named.emplace_back(callback, std::vector<QByteArray>{std::move(name)});
    };

    {
        std::lock_guard lock(mutex_);
        size_t offset = 0;
        while (offset + sizeof(inotify_event) <= length) {
            inotify_event event;
            std::memcpy(&event, buffer + offset, sizeof event);
            offset += sizeof(inotify_event) + event.len;

            if (event.mask & IN_Q_OVERFLOW) {
                for (const auto& [wd, watch] : watches_)
                    for (const auto& [subscription, subscriber] : watch.subscribers)
                        note(subscriber.callback, changeOverflow);
                continue;
            }
            const auto watch = watches_.find(event.wd);
            if (watch == watches_.end())
                continue; // already unwatched
            const bool isNamed = event.len > 0 && buffer[offset - event.len] != '\0';
            const uint32_t changes = changesFor(event.mask, isNamed);
            for (const auto& [subscription, subscriber] : watch->second.subscribers) {
                const uint32_t heard = subscriber.entryContents ? changes : changes & ~uint32_t(changeEntryContent);
                if (heard)
                    note(subscriber.callback, heard);
                if (heard && isNamed && subscriber.names)
                    noteName(subscriber.names, QByteArray(buffer + offset - event.len));
            }
            if (event.mask & IN_IGNORED) {
                // The kernel dropped the watch (folder removed, file system unmounted).
                for (const auto& [subscription, subscriber] : watch->second.subscribers)
                    subscriptionWatch_.erase(subscription);
                watches_.erase(watch);
            }
        }
    }
    for (auto& [callback, names] : named)
        (*callback)(std::move(names));
    for (const auto& [callback, changes] : calls)
        (*callback)(changes);
}

} // namespace dozi
