// Admission: walks held at their first item through the scanner's gate, released in a
// chosen order.
#include "PresentationTestSupport.h"
#include "support/TempDir.h"

#include "common/FileUrl.h"
#include "presentation/FolderInsightScanner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace dozi {
namespace {

using namespace std::chrono_literals;

// Holds every walk at its first item until the test releases its folder.
class HeldWalks {
public:
    // The gate captures this object, so no walk may reach it once the object is gone. That is why
    // the tests wait for their futures before they end.
    explicit HeldWalks(FolderInsightScanner& scanner)
    {
        scanner.setWalkGate([this](const QUrl& url) {
            const QString name = urlName(url);
            std::unique_lock lock(mutex_);
            started_ << name;
            changed_.notify_all();
            // Waiting gives up the mutex, so other walks can report their start and the test can
            // release names. Walks and the test share one condition variable, hence notify_all: a
            // single wake-up could go to the wrong waiter.
            changed_.wait(lock, [&] { return released_.contains(name); });
        });
    }

    void release(const QString& name)
    {
        std::lock_guard lock(mutex_);
        // Names stay in the list, so a folder released before its walk starts passes the gate
        // without blocking.
        released_ << name;
        changed_.notify_all();
    }

    // The folders whose walks started, in order, once `count` have started (or after 10 s).
    QStringList started(qsizetype count)
    {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, 10s, [&] { return started_.size() >= count; });
        return started_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    QStringList started_;
    QStringList released_;
};

struct Folders {
    test::TempDir dir;
    QUrl make(const QString& name)
    {
        test::makeDir(dir.file(name));
        return dir.url(name);
    }
};

TEST(FolderInsightScanner, AWaitingWalkStartsBeforeALaterOne)
{
    FolderInsightScanner scanner;
    HeldWalks held(scanner);
    Folders folders;
    auto a = scanner.scan(folders.make(QStringLiteral("a")));
    auto b = scanner.scan(folders.make(QStringLiteral("b")));
    EXPECT_EQ(held.started(2).size(), 2);
    auto c = scanner.scan(folders.make(QStringLiteral("c")));
    auto d = scanner.scan(folders.make(QStringLiteral("d")));
    // Two slots: neither c nor d starts while a and b hold them.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(held.started(2).size(), 2);

    // Releasing b frees one slot while a keeps the other. Exactly one waiter can start, and it
    // must be c, which was asked for before d.
    held.release(QStringLiteral("b"));
    EXPECT_EQ(held.started(3).last(), QStringLiteral("c"));
    for (const char* name : {"a", "c", "d"})
        held.release(QString::fromLatin1(name));
    for (auto* future : {&a, &b, &c, &d}) {
        future->waitForFinished();
        EXPECT_TRUE(future->result().ok());
    }
    EXPECT_EQ(held.started(4).last(), QStringLiteral("d"));
}

TEST(FolderInsightScanner, AWaiterCancelledBeforeItsTurnWalksNothing)
{
    FolderInsightScanner scanner;
    HeldWalks held(scanner);
    Folders folders;
    auto a = scanner.scan(folders.make(QStringLiteral("a")));
    auto b = scanner.scan(folders.make(QStringLiteral("b")));
    // Both slots are known to be taken before c is asked for, so the cancellation reaches c while
    // it is still waiting.
    held.started(2);
    CancellationFlag flag;
    auto c = scanner.scan(folders.make(QStringLiteral("c")), flag);
    auto d = scanner.scan(folders.make(QStringLiteral("d")));
    flag.cancel();
    for (const char* name : {"a", "b", "d"})
        held.release(QString::fromLatin1(name));

    c.waitForFinished();
    ASSERT_FALSE(c.result().ok());
    EXPECT_TRUE(c.result().error().isCancelled());
    d.waitForFinished();
    EXPECT_TRUE(d.result().ok());
    // By now d has finished, so the list holds a, b and d. A walk of c would have added its name
    // at the gate.
    EXPECT_FALSE(held.started(3).contains(QStringLiteral("c")));
    a.waitForFinished();
    b.waitForFinished();
}

} // namespace
} // namespace dozi
