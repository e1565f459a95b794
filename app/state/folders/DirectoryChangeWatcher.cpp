#include "state/folders/DirectoryChangeWatcher.h"

#include "common/FileUrl.h"
#include "platform/InotifyWatcher.h"
#include "platform/UniqueFd.h"
#include "state/folders/DirectoryEventRelay.h"

#include <mutex>
#include <utility>
#include <vector>
#include <optional>

#include <fcntl.h>

namespace dozi {

namespace {

// The event stream's latency: the first callback goes on at once, later ones at most once
// per 150 ms, so a busy folder costs the relay one callback per interval.
class EventStreamStage : public std::enable_shared_from_this<EventStreamStage> {
public:
    EventStreamStage(EventTimer& timer, std::shared_ptr<const Clock> clock, std::shared_ptr<DirectoryEventRelay> relay)
        : timer_(timer), clock_(std::move(clock)), relay_(std::move(relay))
    {
    }

    // On the inotify thread: hands the event to the queue's thread.
    void event()
    {
        std::weak_ptr<EventStreamStage> weak = weak_from_this();
        timer_.after(std::chrono::nanoseconds(0), [weak] {
            if (auto stage = weak.lock())
                stage->onQueue();
        });
    }

private:
    void onQueue()
    {
        const std::chrono::nanoseconds now = clock_->now();
        if (held_)
            return;
        if (!lastDelivery_ || now - *lastDelivery_ >= DirectoryChangeWatcher::latency) {
            lastDelivery_ = now;
            relay_->receive();
            return;
        }
        held_ = true;
        std::weak_ptr<EventStreamStage> weak = weak_from_this();
        timer_.after(*lastDelivery_ + DirectoryChangeWatcher::latency - now, [weak] {
            if (auto stage = weak.lock()) {
                stage->held_ = false;
                stage->lastDelivery_ = stage->clock_->now();
                stage->relay_->receive();
            }
        });
    }

    EventTimer& timer_;
    std::shared_ptr<const Clock> clock_;
    std::shared_ptr<DirectoryEventRelay> relay_;
    // Touched only on the queue's thread.
    std::optional<std::chrono::nanoseconds> lastDelivery_;
    bool held_ = false;
};

Error watcherError(const QString& text) { return Error::fileRead(Error::fileReadUnknown, text); }

// The changes that name the entries they concern; any other makes the whole folder suspect.
constexpr uint32_t namedChanges = InotifyWatcher::changeWrite | InotifyWatcher::changeExtend
                                  | InotifyWatcher::changeLink | InotifyWatcher::changeEntryContent;

} // namespace

// Filled on the inotify thread, taken on the main thread.
class FolderChangeNames {
public:
    void add(std::vector<QByteArray> names)
    {
        std::lock_guard lock(lock_);
        if (changes_.everything)
            return;
        for (QByteArray& name : names)
            changes_.names.insert(std::move(name));
    }
    void heard(uint32_t changes)
    {
        if (!(changes & ~namedChanges))
            return;
        std::lock_guard lock(lock_);
        changes_.everything = true;
        changes_.names.clear();
    }
    FolderChanges take()
    {
        std::lock_guard lock(lock_);
        return std::exchange(changes_, FolderChanges());
    }

private:
    std::mutex lock_;
    FolderChanges changes_;
};

// Owns the watch: stopping ends the inotify subscription and the relay. The lifetime's
// lock comes before the relay's; neither is held while the kernel layer is called.
class DirectoryEventLifetime {
public:
    DirectoryEventLifetime(uint64_t subscription, std::shared_ptr<DirectoryEventRelay> relay,
                           std::shared_ptr<EventStreamStage> stage)
        : subscription_(subscription), relay_(std::move(relay)), stage_(std::move(stage))
    {
    }
    ~DirectoryEventLifetime() { stop(); }

    void stop()
    {
        std::optional<uint64_t> subscription;
        {
            std::lock_guard lock(lock_);
            subscription = subscription_;
            subscription_.reset();
            if (subscription)
                relay_->stop();
        }
        if (subscription)
            InotifyWatcher::shared().unwatch(*subscription);
    }

private:
    std::mutex lock_;
    std::optional<uint64_t> subscription_;
    std::shared_ptr<DirectoryEventRelay> relay_;
    std::shared_ptr<EventStreamStage> stage_;
};

QString DirectoryChangeWatcher::unavailableText() { return QStringLiteral("Folder change notifications are unavailable."); }
QString DirectoryChangeWatcher::couldNotStartText()
{
    return QStringLiteral("Folder change notifications could not start.");
}

DirectoryChangeWatcher::DirectoryChangeWatcher(std::shared_ptr<DirectoryEventLifetime> lifetime,
                                               std::shared_ptr<FolderChangeNames> names)
    : lifetime_(std::move(lifetime)), names_(std::move(names))
{
}

FolderChanges DirectoryChangeWatcher::takeChanges() { return names_->take(); }

DirectoryChangeWatcher::~DirectoryChangeWatcher() { stop(); }

void DirectoryChangeWatcher::stop() { lifetime_->stop(); }

Result<std::unique_ptr<DirectoryChangeWatcher>> DirectoryChangeWatcher::start(const QUrl& folder,
                                                                              std::function<void()> onChange,
                                                                              EventTimer& timer,
                                                                              std::shared_ptr<const Clock> clock)
{
    if (!clock)
        clock = std::make_shared<SteadyClock>();
    if (!timer.isRunning())
        return watcherError(couldNotStartText());
    // Pinned only long enough to add the watch, which goes through /proc/self/fd: nothing
    // held here keeps the folder's file system from being unmounted.
    const QByteArray path = pathBytes(standardized(folder));
    UniqueFd pinned(::open(path.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!pinned.valid())
        return watcherError(unavailableText());

    auto relay = std::make_shared<DirectoryEventRelay>(timer, clock, std::move(onChange));
    auto stage = std::make_shared<EventStreamStage>(timer, clock, relay);
    std::weak_ptr<EventStreamStage> weakStage = stage;
    auto names = std::make_shared<FolderChangeNames>();
    // The callback may run once more after the watch ends: the relay is inactive by then.
    Result<uint64_t> subscription = InotifyWatcher::shared().watchDescriptor(
        pinned.get(), urlPath(folder),
        [weakStage, names](uint32_t changes) {
            names->heard(changes);
            if (auto live = weakStage.lock())
                live->event();
        },
        true, [names](std::vector<QByteArray> changed) { names->add(std::move(changed)); });
    if (!subscription.ok())
        return watcherError(unavailableText());
    auto lifetime = std::make_shared<DirectoryEventLifetime>(*subscription, relay, stage);
    return std::unique_ptr<DirectoryChangeWatcher>(new DirectoryChangeWatcher(std::move(lifetime), std::move(names)));
}

WatcherFactory inotifyWatcherFactory()
{
    return [](const QUrl& folder, std::function<void()> onChange) {
        return DirectoryChangeWatcher::start(folder, std::move(onChange));
    };
}

} // namespace dozi
