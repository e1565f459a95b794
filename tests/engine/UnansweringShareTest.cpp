// Operations on a share whose server stops answering in the middle of an item: the small FUSE
// file system of tests/support/hanging_fs.py, writable over a folder of the test's, whose server
// stops itself in the middle of a write. A stop then ends the operation within its bound and
// names the item and the mount, the engine runs other operations, and once the server answers
// again the work left behind changes nothing more, on disk or in the journal. An undo of items
// on such a share is stopped the same way, and undoing again once it answers finishes it. Mounting needs
// root and FUSE (CI has both); elsewhere the tests are skipped and say why.
#include "OperationFixture.h"

#include "support/HangingMount.h"

#include <atomic>
#include <future>

namespace dozi::test {
namespace {

using namespace std::chrono_literals;

class UnansweringShareTest : public OperationTest {
protected:
    void SetUp() override
    {
        OperationTest::SetUp();
        // Short, so the tests are quick; nothing below depends on how short.
        engine->setStopWait(300ms);
        makeDir(path("backing"));
        makeDir(path("src"));
        // The real per-item work, telling when it returns, also for an item left behind (which
        // may return after the test: it holds its own counter).
        engine->setItemWork([returned = returned, real = OperationPerformer::work()](const OperationItemStep& step) {
            OperationItemOutcome outcome = real(step);
            ++*returned;
            return outcome;
        });
    }

    HangingMount::Share share(qint64 stopAfter, const QString& backing = QStringLiteral("backing")) const
    {
        return HangingMount::Share{path(backing), stopAfter};
    }

    // Runs the plan on a thread of its own, as the application's engine calls do.
    std::future<Result<OperationReceipt>> started(const FileOperationPlan& plan)
    {
        return std::async(std::launch::async, [this, plan] { return engine->execute(plan); });
    }

    std::future<Result<OperationReceipt>> undoStarted(const QUuid& id)
    {
        return std::async(std::launch::async, [this, id] { return engine->undo(id); });
    }

    // An undo stopped once the quit would name the item it waits for on the dead share.
    Result<OperationReceipt> undoStoppedWhileItWaits(const QUuid& id)
    {
        std::future<Result<OperationReceipt>> undoing = undoStarted(id);
        const bool named = waitUntil([&] { return engine->unansweredItem().has_value(); }, 60s);
        engine->cancel(id);
        Result<OperationReceipt> stopped = ended(undoing);
        EXPECT_TRUE(named) << "the quit was not told which item waits";
        return stopped;
    }

    static Result<OperationReceipt> ended(std::future<Result<OperationReceipt>>& running)
    {
        if (running.wait_for(60s) != std::future_status::ready) {
            ADD_FAILURE() << "the operation did not end after its stop";
            std::abort();  // a thread still runs on this fixture
        }
        return running.get();
    }

    std::vector<StoreRecord> records()
    {
        const Result<std::vector<StoreRecord>> all = store->loadRange(QString());
        EXPECT_TRUE(all.ok());
        return all.ok() ? *all : std::vector<StoreRecord>();
    }

    QStringList entries(const QString& folder)
    {
        return QDir(path(folder)).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }
    QStringList backingEntries(const QString& sub = {}) { return entries(QStringLiteral("backing") + sub); }

    std::shared_ptr<std::atomic<int>> returned = std::make_shared<std::atomic<int>>(0);
};

TEST_F(UnansweringShareTest, AStoppedCopyEndsWithinItsBoundAndTheServerAnsweringLaterChangesNothing)
{
    DOZI_ENTER_PRIVATE_MOUNTS_OR_SKIP();
    QByteArray contents(2 << 20, '\0');
    for (qsizetype i = 0; i < contents.size(); i += 512)
        contents[i] = char(i / 512);
    writeFile(path("src/big.bin"), contents);
    writeFile(path("src/small.txt"), "small");
    makeDir(path("dest"));
    HangingMount mount(path("share"), share(256 << 10));
    ASSERT_TRUE(mount.ok()) << mount.error()->toStdString();

    const FileOperationPlan plan = planned(OperationKind::copy, {"src/big.bin"}, QStringLiteral("share"));
    ASSERT_EQ(plan.items.size(), 1u);
    std::future<Result<OperationReceipt>> running = started(plan);
    ASSERT_TRUE(mount.diedMidWrite());

    // The quit asks which item waits, on which mount; then stops everything, an operation
    // queued behind the copy too, and waits until nothing is left.
    EXPECT_EQ(engine->unansweredItem(), (UnansweredItem{plan.id, QStringLiteral("big.bin"), mount.mountPoint()}));
    const FileOperationPlan queued = planned(OperationKind::copy, {"src/small.txt"}, QStringLiteral("dest"));
    std::future<Result<OperationReceipt>> waiting = started(queued);
    ASSERT_TRUE(waitUntil([&] { return probe->parked(queued.id); }));
    EXPECT_TRUE(engine->stopAllAndWait(60s));
    const Result<OperationReceipt> notStarted = ended(waiting);
    ASSERT_TRUE(notStarted.ok());
    EXPECT_EQ(notStarted->message, FileOperationEngine::cancelledBeforeStartMessage);
    const Result<OperationReceipt> done = ended(running);
    ASSERT_TRUE(done.ok()) << done.error().text().toStdString();
    EXPECT_EQ(done->status, OperationStatus::cancelled);
    EXPECT_EQ(done->message, QStringLiteral("Cancelled: 1. “big.bin” was left waiting on “%1”, which did not answer.")
                                 .arg(mount.mountPoint()));
    const OperationItemResult& item = done->items[0];
    EXPECT_EQ(item.status, OperationItemStatus::cancelled);
    EXPECT_EQ(item.error, QStringLiteral("Left waiting on “%1”, which did not answer. Nothing was changed. The staging "
                                         "location may hold part of a copy.")
                              .arg(mount.mountPoint()));
    ASSERT_TRUE(item.stagingURL);
    EXPECT_EQ(parentUrl(*item.stagingURL), url("share"));
    EXPECT_EQ(stored(plan.id)->status, OperationStatus::cancelled);

    // Nothing is held up: the quit finds nothing to wait for, and other operations run.
    EXPECT_FALSE(engine->hasActiveOperation());
    EXPECT_EQ(engine->unansweredItem(), std::nullopt);
    EXPECT_EQ(executed(planned(OperationKind::copy, {"src/small.txt"}, QStringLiteral("dest"))).status,
              OperationStatus::completed);

    // The server answers again: the work left behind writes no further, cleans nothing up and
    // publishes nothing; the journal stays as the stop wrote it, also for the next start.
    const std::vector<StoreRecord> before = records();
    mount.answerAgain();
    ASSERT_TRUE(waitUntil([&] { return *returned == 2; }, 60s));
    EXPECT_EQ(backingEntries(), QStringList{urlName(*item.stagingURL)});
    EXPECT_LT(QFileInfo(urlPath(*item.stagingURL)).size(), contents.size());
    EXPECT_EQ(records(), before);
    openEngine();
    const Result<std::vector<OperationReceipt>> history = engine->history();
    ASSERT_TRUE(history.ok());
    ASSERT_EQ(history->size(), 3u);
    EXPECT_EQ(history->back(), *done);
    EXPECT_EQ(records(), before);
}

TEST_F(UnansweringShareTest, AStopThatLeavesAnItemInTheMiddleOfAChangeEndsTheOperationInterrupted)
{
    // Moving items of the share to its Trash: the server stops while the first one's Trash
    // record is written, a change the item may still complete.
    DOZI_ENTER_PRIVATE_MOUNTS_OR_SKIP();
    writeFile(path("backing/a.txt"), "a");
    writeFile(path("backing/b.txt"), "b");
    HangingMount mount(path("share"), share(0));
    ASSERT_TRUE(mount.ok()) << mount.error()->toStdString();

    const FileOperationPlan plan = planned(OperationKind::trash, {"share/a.txt", "share/b.txt"});
    ASSERT_EQ(plan.items.size(), 2u);
    std::future<Result<OperationReceipt>> running = started(plan);
    ASSERT_TRUE(mount.diedMidWrite());
    engine->cancel(plan.id);
    const Result<OperationReceipt> done = ended(running);
    ASSERT_TRUE(done.ok()) << done.error().text().toStdString();
    EXPECT_EQ(done->status, OperationStatus::interrupted);
    EXPECT_EQ(done->message, FileOperationEngine::interruptedMessage
                                 + QStringLiteral(" “a.txt” was left waiting on “%1”, which did not answer.")
                                       .arg(mount.mountPoint()));
    EXPECT_TRUE(done->completedAt);
    EXPECT_EQ(done->items[0].status, OperationItemStatus::pending);
    EXPECT_EQ(done->items[0].error,
              QStringLiteral("Left waiting on “%1”, which did not answer, while this item was being changed. The change "
                             "may still complete when it answers: inspect the source, the destination and any staging "
                             "location.")
                  .arg(mount.mountPoint()));
    EXPECT_EQ(done->items[1].status, OperationItemStatus::cancelled);
    EXPECT_FALSE(engine->hasActiveOperation());

    // Once the server answers, the work left behind finds itself dropped at its record and
    // moves nothing: the item stays where it was, without a Trash record.
    const std::vector<StoreRecord> before = records();
    mount.answerAgain();
    ASSERT_TRUE(waitUntil([&] { return *returned == 1; }, 60s));
    EXPECT_EQ(readFile(path("backing/a.txt")), QByteArray("a"));
    EXPECT_EQ(readFile(path("backing/b.txt")), QByteArray("b"));
    EXPECT_EQ(backingEntries(QStringLiteral("/.Trash-0/files")), QStringList());
    EXPECT_EQ(backingEntries(QStringLiteral("/.Trash-0/info")), QStringList());
    EXPECT_EQ(records(), before);
    const Result<std::vector<OperationReceipt>> history = engine->history();
    ASSERT_TRUE(history.ok());
    ASSERT_EQ(history->size(), 1u);
    EXPECT_EQ(history->front(), *done);
}

TEST_F(UnansweringShareTest, AStoppedUndoLeavesItsItemToTheShareAndTheNextUndoFinishesIt)
{
    // The undo moves each result on the share to the share's Trash; the server stops in the middle
    // of the write of the Trash's record. For a copy that is before the item's first change; for
    // a move between volumes the original is back at its source already, so the item was being
    // changed.
    DOZI_ENTER_PRIVATE_MOUNTS_OR_SKIP();
    struct Case {
        const char* name;
        OperationKind kind;
        QStringList sources;
        bool changed;
    };
    writeFile(path("src/a.txt"), "a");
    writeFile(path("src/b.txt"), "b");
    writeFile(path("src/m.txt"), "m");
    for (const Case& c : {Case{"copy", OperationKind::copy, {"src/a.txt", "src/b.txt"}, false},
                          Case{"move", OperationKind::move, {"src/m.txt"}, true}}) {
        SCOPED_TRACE(c.name);
        const QString backing = QStringLiteral("backing-") + QLatin1String(c.name);
        const QString shared = QStringLiteral("share-") + QLatin1String(c.name);
        makeDir(path(backing));
        // The server stops at the first write past what the operation itself wrote.
        HangingMount mount(path(shared), share(c.sources.size(), backing));
        ASSERT_TRUE(mount.ok()) << mount.error()->toStdString();
        const OperationReceipt done = executed(planned(c.kind, c.sources, shared));
        ASSERT_EQ(done.status, OperationStatus::completed);
        const size_t last = done.items.size() - 1;
        const QString name = urlName(*done.items[last].source);

        std::future<Result<OperationReceipt>> undoing = undoStarted(done.id);
        ASSERT_TRUE(mount.diedMidWrite());
        EXPECT_EQ(engine->unansweredItem(), (UnansweredItem{done.id, name, mount.mountPoint()}));
        engine->cancel(done.id);
        const Result<OperationReceipt> stopped = ended(undoing);
        ASSERT_TRUE(stopped.ok()) << stopped.error().text().toStdString();
        const QString note = FileOperationEngine::leftNote(name, mount.mountPoint());
        const OperationItemResult& item = stopped->items[last];
        EXPECT_EQ(item.status, OperationItemStatus::succeeded);
        if (c.changed) {
            EXPECT_EQ(stopped->status, OperationStatus::completed);
            EXPECT_EQ(stopped->message, FileOperationEngine::undoInterruptedMessage + QLatin1Char(' ') + note);
            EXPECT_EQ(item.error, FileOperationEngine::leftChangingText(mount.mountPoint()));
            EXPECT_EQ(readFile(path("src/m.txt")), QByteArray("m"));
        } else {
            EXPECT_EQ(stopped->status, OperationStatus::partial);
            EXPECT_EQ(stopped->message, FileOperationEngine::undoStoppedMessage + QLatin1Char(' ') + note);
            EXPECT_EQ(item.error, FileOperationEngine::leftUnchangedText(mount.mountPoint(), false));
            // The walk ended there: the first item was not tried.
            EXPECT_EQ(stopped->items[0].status, OperationItemStatus::succeeded);
            EXPECT_FALSE(stopped->items[0].error);
        }
        // Its place in the Trash was not on record yet: nothing moved there.
        EXPECT_FALSE(item.stagingURL);
        EXPECT_EQ(stored(done.id), *stopped);
        EXPECT_FALSE(engine->hasActiveOperation());
        EXPECT_EQ(engine->unansweredItem(), std::nullopt);
        ASSERT_EQ(entries(backing + QStringLiteral("/.Trash-0/info")).size(), 1);

        // The server answers: the work left behind finds its place in the Trash refused, removes
        // the record it was writing and moves nothing; the journal stays as the stop wrote it.
        const std::vector<StoreRecord> before = records();
        mount.answerAgain();
        ASSERT_TRUE(waitUntil([&] { return entries(backing + QStringLiteral("/.Trash-0/info")).isEmpty(); }, 60s));
        EXPECT_EQ(records(), before);
        for (const QString& source : c.sources)
            EXPECT_TRUE(exists(path(backing + QLatin1Char('/') + urlName(url(source)))));

        // Undoing again revalidates and finishes every item.
        const Result<OperationReceipt> again = engine->undo(done.id);
        ASSERT_TRUE(again.ok()) << again.error().text().toStdString();
        EXPECT_EQ(again->status, OperationStatus::undone);
        for (const OperationItemResult& result : again->items)
            EXPECT_EQ(result.status, OperationItemStatus::undone) << result.error.value_or(QString()).toStdString();
        EXPECT_EQ(entries(backing), QStringList{QStringLiteral(".Trash-0")});
        EXPECT_EQ(entries(backing + QStringLiteral("/.Trash-0/files")).size(), c.sources.size());
        for (const QString& source : c.sources)
            EXPECT_TRUE(exists(path(source)));
    }
}

TEST_F(UnansweringShareTest, AnUndoWhoseShareDiedBeforeItsItemStopsWithinItsBound)
{
    // A rename on the share, whose server has died by the time it is undone: the first look at
    // the item (whether its source path is taken) waits, and a stop leaves the item as it was.
    DOZI_ENTER_PRIVATE_MOUNTS_OR_SKIP();
    writeFile(path("backing/x.txt"), "x");
    HangingMount mount(path("share"), share(1 << 30));
    ASSERT_TRUE(mount.ok()) << mount.error()->toStdString();
    const OperationReceipt done =
        executed(planned(OperationKind::rename, {"share/x.txt"}, std::nullopt, QStringLiteral("y.txt")));
    ASSERT_EQ(done.status, OperationStatus::completed);
    mount.die();

    const Result<OperationReceipt> stopped = undoStoppedWhileItWaits(done.id);
    ASSERT_TRUE(stopped.ok()) << stopped.error().text().toStdString();
    EXPECT_EQ(stopped->status, OperationStatus::partial);
    EXPECT_EQ(stopped->message, FileOperationEngine::undoStoppedMessage + QLatin1Char(' ')
                                    + FileOperationEngine::leftNote(QStringLiteral("x.txt"), mount.mountPoint()));
    EXPECT_EQ(stopped->items[0].status, OperationItemStatus::succeeded);
    EXPECT_EQ(stopped->items[0].error, FileOperationEngine::leftUnchangedText(mount.mountPoint(), false));
    EXPECT_EQ(stored(done.id), *stopped);

    mount.answerAgain();
    const Result<OperationReceipt> again = engine->undo(done.id);
    ASSERT_TRUE(again.ok()) << again.error().text().toStdString();
    EXPECT_EQ(again->status, OperationStatus::undone);
    EXPECT_EQ(readFile(path("backing/x.txt")), QByteArray("x"));
    EXPECT_FALSE(exists(path("backing/y.txt")));
}

TEST_F(UnansweringShareTest, AnUndoStoppedWhileItTidiesEarlierUndosEndsWithinItsBound)
{
    // A move to the share's Trash, half undone; its server has died by the time the rest is
    // undone. Before its first item the undo removes the Trash record of the item already put
    // back, which waits on the share: a stop leaves that, and the receipt stays as it was.
    DOZI_ENTER_PRIVATE_MOUNTS_OR_SKIP();
    writeFile(path("backing/a.txt"), "a");
    writeFile(path("backing/b.txt"), "b");
    HangingMount mount(path("share"), share(1 << 30));
    ASSERT_TRUE(mount.ok()) << mount.error()->toStdString();
    const OperationReceipt done = executed(planned(OperationKind::trash, {"share/a.txt", "share/b.txt"}));
    ASSERT_EQ(done.status, OperationStatus::completed);
    engine->setUndoItemObserver([&](const OperationItemResult&) { engine->cancel(done.id); });
    const Result<OperationReceipt> half = engine->undo(done.id);
    engine->setUndoItemObserver({});
    ASSERT_TRUE(half.ok()) << half.error().text().toStdString();
    ASSERT_EQ(half->status, OperationStatus::partial);
    ASSERT_EQ(half->items[1].status, OperationItemStatus::undone);
    mount.die();

    const Result<OperationReceipt> stopped = undoStoppedWhileItWaits(done.id);
    ASSERT_TRUE(stopped.ok()) << stopped.error().text().toStdString();
    EXPECT_EQ(stopped->status, OperationStatus::partial);
    EXPECT_EQ(stopped->message, FileOperationEngine::undoStoppedMessage + QLatin1Char(' ')
                                    + FileOperationEngine::leftUnchangedText(mount.mountPoint(), false));
    EXPECT_EQ(stopped->items, half->items);
    EXPECT_EQ(stored(done.id), *stopped);
    EXPECT_FALSE(engine->hasActiveOperation());
    EXPECT_EQ(engine->unansweredItem(), std::nullopt);

    // Once the server answers, what was left behind changes nothing in the journal, and
    // undoing again finishes the item still in the Trash.
    const std::vector<StoreRecord> before = records();
    mount.answerAgain();
    EXPECT_EQ(records(), before);
    const Result<OperationReceipt> again = engine->undo(done.id);
    ASSERT_TRUE(again.ok()) << again.error().text().toStdString();
    EXPECT_EQ(again->status, OperationStatus::undone);
    EXPECT_EQ(readFile(path("backing/a.txt")), QByteArray("a"));
    EXPECT_EQ(readFile(path("backing/b.txt")), QByteArray("b"));
    EXPECT_EQ(backingEntries(QStringLiteral("/.Trash-0/info")), QStringList());
}

TEST_F(UnansweringShareTest, AStopWaitsForAnItemWhoseFileSystemsAnswer)
{
    // The item is held up, but not by its file systems: the stop lets it reach its checkpoint,
    // as it always has, and the item ends as cancelled there, its staging copy removed.
    writeFile(path("src/a.txt"), "a");
    makeDir(path("dest"));
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    auto entered = std::make_shared<std::atomic<bool>>(false);
    engine->setItemWork([=, real = OperationPerformer::work()](const OperationItemStep& step) {
        *entered = true;
        released.wait();
        return real(step);
    });
    const FileOperationPlan plan = planned(OperationKind::copy, {"src/a.txt"}, QStringLiteral("dest"));
    std::future<Result<OperationReceipt>> running = started(plan);
    ASSERT_TRUE(waitUntil([&] { return entered->load(); }));
    EXPECT_EQ(engine->unansweredItem(), std::nullopt);
    engine->cancel(plan.id);
    // Several bounds go by; the operation still waits for its item.
    EXPECT_EQ(running.wait_for(4 * engine->stopWait()), std::future_status::timeout);
    release->set_value();
    const Result<OperationReceipt> done = ended(running);
    ASSERT_TRUE(done.ok());
    EXPECT_EQ(done->status, OperationStatus::cancelled);
    EXPECT_EQ(done->message, QStringLiteral("Cancelled: 1."));
    EXPECT_EQ(done->items[0].error, FileOperationEngine::checkpointMessage);
    EXPECT_FALSE(done->items[0].stagingURL);
}

} // namespace
} // namespace dozi::test
