#include "AppStateFixture.h"

#include "state/services/MainThread.h"

#include <QCoreApplication>
#include <QDir>
#include <QThreadPool>

#include <algorithm>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>

namespace dozi::test {

ScheduledCall ManualScheduler::after(std::chrono::milliseconds delay, QObject* context, std::function<void()> work)
{
    ScheduledCall handle(std::make_shared<std::atomic<bool>>(false));
    pending_.push_back(Pending{now_ + delay, nextOrder_++, context, handle, std::move(work)});
    return handle;
}

void ManualScheduler::advance(std::chrono::milliseconds by)
{
    const std::chrono::milliseconds end = now_ + by;
    for (;;) {
        auto next = std::min_element(pending_.begin(), pending_.end(), [](const Pending& a, const Pending& b) {
            return a.due != b.due ? a.due < b.due : a.order < b.order;
        });
        if (next == pending_.end() || next->due > end)
            break;
        Pending call = std::move(*next);
        pending_.erase(next);
        now_ = std::max(now_, call.due);
        if (!call.handle.isCancelled() && call.context)
            call.work();
    }
    now_ = end;
}

size_t ManualScheduler::pendingCount() const
{
    return size_t(std::count_if(pending_.begin(), pending_.end(),
                                [](const Pending& p) { return !p.handle.isCancelled() && p.context; }));
}

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void spin(std::chrono::milliseconds duration)
{
    const auto deadline = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void setModified(const QString& path, double unixSeconds)
{
    struct timespec times[2];
    times[0].tv_sec = time_t(unixSeconds);
    times[0].tv_nsec = 0;
    times[1] = times[0];
    ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

AppStateFixture::AppStateFixture()
{
    auto opened = SQLiteStore::open(temp.url(QStringLiteral("data/Dozi.sqlite")));
    EXPECT_TRUE(opened.ok());
    store = std::shared_ptr<SQLiteStore>(std::move(opened).value());
    clock = std::make_shared<ManualClock>();
    scheduler = std::make_shared<ManualScheduler>();
    defaults = std::make_shared<MemoryUserDefaults>();
    context = std::make_shared<AppContext>();
    context->store = store;
    context->defaults = defaults;
    context->clock = clock;
    context->scheduler = scheduler;
    context->listingCursors = directoryBatchCursors();
    context->watchers = inotifyWatcherFactory();
    context->downloadsAnalyzer = &SmartDownloadsService::analyzeWithKinds;
    context->currentDate = &Date::now;
    context->locations.home = temp.url(QStringLiteral("home"));
    context->locations.desktop = temp.url(QStringLiteral("home/Desktop"));
    context->locations.documents = temp.url(QStringLiteral("home/Documents"));
    context->locations.downloads = temp.url(QStringLiteral("home/Downloads"));
}

AppStateFixture::~AppStateFixture()
{
    // Nothing of a test may still run on the pool when its folders go away.
    QCoreApplication::processEvents();
    waitForPools();
    QCoreApplication::processEvents();
}

} // namespace dozi::test
