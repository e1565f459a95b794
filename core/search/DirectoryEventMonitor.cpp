#include "search/DirectoryEventMonitor.h"

#include "common/FileUrl.h"
#include "listing/DirectoryService.h"
#include "platform/FileIdentity.h"
#include "platform/InotifyWatcher.h"
#include "platform/UniqueFd.h"

#include <QThreadPool>
#include <QUuid>

#include <map>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>

namespace dozi {

namespace {

// One active watch: the kernel subscription (the event source) and the producing end of
// the watch's stream.
struct DirectoryWatch {
    uint64_t subscription = 0;
    std::shared_ptr<DirectoryEventChannel> channel;

    void end() const
    {
        InotifyWatcher::shared().unwatch(subscription);
        channel->finish();
    }
};

} // namespace

struct DirectoryEventMonitor::State {
    EntryReader reader;
    mutable std::mutex mutex;
    std::map<QUuid, DirectoryWatch> watches;

    // Ending a watch never waits on anything that waits for the monitor: the kernel
    // watcher calls back outside its lock and a finished stream hands its termination to
    // the thread pool.
    void stopOne(const QUuid& id)
    {
        std::lock_guard lock(mutex);
        const auto found = watches.find(id);
        if (found == watches.end())
            return;
        const DirectoryWatch watch = found->second;
        watches.erase(found);
        watch.end();
    }

    void stopAll()
    {
        std::lock_guard lock(mutex);
        std::map<QUuid, DirectoryWatch> ended;
        ended.swap(watches);
        for (const auto& [id, watch] : ended)
            watch.end();
    }
};

DirectoryEventMonitor::DirectoryEventMonitor()
    : DirectoryEventMonitor([](const QUrl& url) { return DirectoryService::entry(url); })
{
}

DirectoryEventMonitor::DirectoryEventMonitor(EntryReader reader) : state_(std::make_shared<State>())
{
    state_->reader = std::move(reader);
}

DirectoryEventMonitor::~DirectoryEventMonitor() { state_->stopAll(); }

Result<DirectoryEventStream> DirectoryEventMonitor::watch(const QUrl& url)
{
    std::lock_guard lock(state_->mutex);

    Result<FileEntry> entry = state_->reader(url);
    if (!entry.ok())
        return entry.error();
    if (!entry->isDirectory || entry->isPackage || entry->isSymbolicLink)
        return Error::fileRead(Error::fileReadUnsupportedScheme, QStringLiteral("Only physical folders can be watched."));

    const QByteArray path = pathBytes(entry->url());
    // O_PATH stands in for an event-only open: nothing is read, and the descriptor is
    // closed as soon as the kernel watch exists.
    UniqueFd fd(::open(path.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!fd)
        return lastPosixError(urlPath(entry->url()));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISDIR(info.st_mode)
        || identityText(info) != entry->resourceIdentity())
        return Error::fileRead(Error::fileReadUnknown, QStringLiteral("The folder changed before it could be watched."));

    const QUuid id = QUuid::createUuid();
    std::weak_ptr<State> monitor = state_;
    auto channel = std::make_shared<DirectoryEventChannel>([monitor, id] {
        // A consumer giving up its stream must never wait for the monitor.
        QThreadPool::globalInstance()->start([monitor, id] {
            if (const auto state = monitor.lock())
                state->stopOne(id);
        });
    });
    std::weak_ptr<DirectoryEventChannel> producer = channel;
    Result<uint64_t> subscription
        = InotifyWatcher::shared().watchDescriptor(fd.get(), urlPath(entry->url()), [producer](uint32_t) {
              if (const auto target = producer.lock())
                  target->yield();
          });
    if (!subscription.ok())
        return subscription.error();

    state_->watches.emplace(id, DirectoryWatch{*subscription, channel});
    return DirectoryEventStream(channel);
}

void DirectoryEventMonitor::stop() { state_->stopAll(); }

size_t DirectoryEventMonitor::watchCount() const
{
    std::lock_guard lock(state_->mutex);
    return state_->watches.size();
}

} // namespace dozi
