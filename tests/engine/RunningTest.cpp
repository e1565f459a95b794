// Running an operation end to end: the journal writes, the final status and summary,
// cancellation at each point, and failures of the journal in the middle of a run.
#include "OperationFixture.h"

#include "execution/OperationPerformer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <set>
#include <thread>

namespace dozi::test {
namespace {

// Every test here starts with four small text files and an empty dest folder. Each file holds
// "contents of " followed by its own name, so a copy found in dest can be traced to its source by
// reading it.
class RunningTest : public OperationTest {
protected:
    void SetUp() override
    {
        OperationTest::SetUp();
        makeDir(path("dest"));
        for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"})
            writeFile(path(QString::fromLatin1(name)), QByteArray("contents of ") + name);
    }
};

// Sets the token when a fingerprint walk first reaches `target`: an exact point between
// two steps of an item's work.
class CancelAt : public OperationFiles::Observer {
public:
    // The target must be spelled exactly as the walk reports it, because inspected() compares
    // whole path strings. The action is a callback, so a test can stop one operation by id or
    // whatever is active.
    CancelAt(QString target, std::function<void()> action) : target_(std::move(target)), action_(std::move(action)) {}
    void inspected(const QByteArray& path) override
    {
        // The flag goes up before the action runs, so the action happens at most once, even if the
        // same path is walked again during the action or later in the test.
        if (!done_ && QString::fromUtf8(path) == target_) {
            done_ = true;
            action_();
        }
    }

private:
    QString target_;
    std::function<void()> action_;
    bool done_ = false;
};

TEST_F(RunningTest, JournalsEveryStepOfAPlanWithASkippedItem)
{
    // skipping() returns a changed plan, hence the reassignment. The middle item is the one
    // skipped, so the writes show a skip between two items that run.
    FileOperationPlan plan = planned(OperationKind::copy, {"a.txt", "b.txt", "c.txt"}, QStringLiteral("dest"));
    plan = plan.skipping({plan.items[1].id});
    // The stream is opened before the run starts, so that the queued write is among those drained
    // below.
    auto stream = engine->updates();
    // After each write, the journal's records read back as the receipt just written.
    std::vector<OperationReceipt> readBack;
    // A failed read still pushes an empty receipt. readBack therefore keeps one entry per write,
    // and the comparison at the end fails at the write that went wrong instead of being shifted by
    // one from there on.
    engine->setJournalObserver([&](const OperationReceipt& written) {
        const auto read = ReceiptJournal(store).read(OperationReceipt::key(written.id), written.id);
        EXPECT_TRUE(read.ok() && read->has_value());
        readBack.push_back(read.ok() && read->has_value() ? **read : OperationReceipt());
    });
    const OperationReceipt done = executed(plan);

    const std::vector<OperationReceipt> writes = drain(*stream);
    // The sum is 3 + 4 + 1 = 8, one for each row of the table below. It has to be an ASSERT, since
    // the loop uses the write's index to look up its row and extra writes would read past the end.
    ASSERT_EQ(writes.size(), 3u + 2 * 2 + 1);  // queued, running, 2 per item run, 1 skipped, final
    // A staging name is built from the plan's id and the item's id and lies in the destination
    // folder itself. Being derived only from the plan, it can be worked out here without asking
    // the engine.
    const auto staging = [&](int i) {
        return childUrl(url("dest"), QStringLiteral(".dozi-") + uuidText(plan.id) + QLatin1Char('-')
                                         + uuidText(plan.items[size_t(i)].id));
    };
    // One row is what a single write must hold. staged tells, item by item, whether that write
    // names a staging location.
    struct Expected {
        OperationStatus status;
        QString message;
        std::vector<OperationItemStatus> items;
        std::vector<bool> staged;
    };
    using S = OperationItemStatus;
    // An item that runs takes two rows: its begin write names the staging location while the item
    // is still pending, and its outcome write clears it. The skipped item takes one row and keeps
    // the message of the item before it. The number in the message is the place in the plan, not a
    // count of items run, so it goes from 1 of 3 straight to 3 of 3.
    const std::vector<Expected> expected = {
        {OperationStatus::queued, QStringLiteral("Queued · waiting for earlier file operations."),
         {S::pending, S::pending, S::pending}, {false, false, false}},
        {OperationStatus::running, QStringLiteral("Starting 3 items."), {S::pending, S::pending, S::pending},
         {false, false, false}},
        {OperationStatus::running, QStringLiteral("Processing 1 of 3 · a.txt"), {S::pending, S::pending, S::pending},
         {true, false, false}},
        {OperationStatus::running, QStringLiteral("Processing 1 of 3 · a.txt"), {S::succeeded, S::pending, S::pending},
         {false, false, false}},
        {OperationStatus::running, QStringLiteral("Processing 1 of 3 · a.txt"), {S::succeeded, S::skipped, S::pending},
         {false, false, false}},
        {OperationStatus::running, QStringLiteral("Processing 3 of 3 · c.txt"), {S::succeeded, S::skipped, S::pending},
         {false, false, true}},
        {OperationStatus::running, QStringLiteral("Processing 3 of 3 · c.txt"),
         {S::succeeded, S::skipped, S::succeeded}, {false, false, false}},
        {OperationStatus::completed, QStringLiteral("Copied 2 items. Skipped 1."),
         {S::succeeded, S::skipped, S::succeeded}, {false, false, false}},
    };
    for (size_t w = 0; w < writes.size(); ++w) {
        SCOPED_TRACE(testing::Message() << "write " << w);
        const OperationReceipt& write = writes[w];
        EXPECT_EQ(write.id, plan.id);
        EXPECT_EQ(write.kind, OperationKind::copy);
        EXPECT_EQ(write.status, expected[w].status);
        EXPECT_EQ(write.message, expected[w].message);
        EXPECT_EQ(write.startedAt, writes[0].startedAt);
        // Only the last write carries a completion time: with eight writes, that is w = 7. One set
        // earlier would present a running operation as finished.
        EXPECT_EQ(write.completedAt.has_value(), w + 1 == writes.size());
        ASSERT_EQ(write.items.size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(write.items[i].status, expected[w].items[i]) << "item " << i;
            if (expected[w].staged[i])
                EXPECT_EQ(write.items[i].stagingURL, staging(int(i)));
            else
                EXPECT_FALSE(write.items[i].stagingURL) << "item " << i;
        }
    }
    // The engine's own fingerprint is the one planning recorded.
    EXPECT_EQ(*engine->fingerprint(url("a.txt")), *plan.items[0].fingerprint);
    // The queued write carries each planned item as it stands.
    for (size_t i = 0; i < 3; ++i) {
        // Planning's fingerprint must already be in the first write as the item's before value,
        // ahead of any work on the item.
        EXPECT_EQ(writes[0].items[i], OperationItemResult::pendingFor(plan.items[i]));
        EXPECT_EQ(writes[0].items[i].before, plan.items[i].fingerprint);
    }
    // Index 4 is the fifth write, the one that records the skip. The reason given in the plan
    // shows up as the item's error although nothing failed.
    EXPECT_EQ(writes[4].items[1].error, QStringLiteral("Skipped in review."));
    EXPECT_EQ(writes.back(), done);
    // Comparing whole lists checks number, order and content at once: what the stream delivered is
    // what the journal held after each write.
    EXPECT_EQ(readBack, writes);

    // What the receipt says is what is on disk.
    EXPECT_EQ(readFile(path("dest/a.txt")), QByteArray("contents of a.txt"));
    EXPECT_EQ(readFile(path("dest/c.txt")), QByteArray("contents of c.txt"));
    EXPECT_FALSE(exists(path("dest/b.txt")));
    // Hidden entries are listed too, because staging names begin with a dot. A count of two leaves
    // room for a.txt and c.txt and for no forgotten staging copy.
    EXPECT_EQ(QDir(path("dest")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 2);
    EXPECT_EQ(done.items[0].destination, url("dest/a.txt"));
    EXPECT_EQ(done.items[0].after, *OperationFiles::fingerprint(url("dest/a.txt")));
    EXPECT_FALSE(engine->hasActiveOperation());
}

TEST_F(RunningTest, PlansMadeInTurnAreKeyedInTheOrderMade)
{
    // Receipts made one after another lie together in the journal, which history reads
    // newest first: their keys sort in the order the plans were made.
    std::vector<QString> keys;
    // A version 7 id begins with a timestamp in milliseconds. The 2 ms pause puts each plan in a
    // later millisecond than the one before; two ids from the same millisecond could sort either
    // way. The first plan has nothing to wait for.
    for (int i = 0; i < 4; ++i) {
        if (i > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const FileOperationPlan plan = planned(OperationKind::copy, {"a.txt"}, QStringLiteral("dest"));
        // In the dashed text form, eight digits, a dash, four digits and a dash come first, so
        // index 14 is the version digit.
        EXPECT_EQ(uuidText(plan.id).at(14), u'7');  // the version 7 layout
        keys.push_back(OperationReceipt::key(plan.id));
    }
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    // is_sorted accepts equal neighbours, so the keys are also counted as a set: a repeated key
    // would make the set smaller than the list.
    EXPECT_EQ(std::set<QString>(keys.begin(), keys.end()).size(), keys.size());
}

TEST_F(RunningTest, ItemNamesInTheProcessingMessage)
{
    // A new folder has no source: its destination names it; an item with neither says "Item".
    const FileOperationPlan folder = planned(OperationKind::newFolder, {}, QStringLiteral("dest"),
                                             QStringLiteral("Fresh"));
    auto stream = engine->updates();
    const OperationReceipt made = executed(folder);
    EXPECT_EQ(made.status, OperationStatus::completed);
    EXPECT_EQ(made.message, QStringLiteral("Created 1 item."));
    // Index 2 is the begin write of the first item, after queued and running. Draining here also
    // takes this operation's writes off the stream, so the second drain below starts with the
    // tagging operation.
    EXPECT_EQ(drain(*stream)[2].message, QStringLiteral("Processing 1 of 1 · Fresh"));
    EXPECT_TRUE(QFileInfo(path("dest/Fresh")).isDir());

    engine->setItemWork([](const OperationItemStep&) -> OperationItemOutcome { return OperationItemPerformed{}; });
    FileOperationPlan bare;
    bare.id = QUuid::createUuid();
    bare.kind = OperationKind::tags;
    for (int i = 0; i < 5; ++i)
        bare.items.push_back(FileOperationItem{QUuid::createUuid(), {}, {}, {}, {}, {}, {}});
    const OperationReceipt tagged = executed(bare);
    const std::vector<OperationReceipt> writes = drain(*stream);
    ASSERT_EQ(writes.size(), 3u + 2 * 5);
    // Two opening writes are followed by two per item, so the begin write of the third item is at
    // 2 + 2 * 2 = 6. With no destination, that item has no staging location even while it is being
    // worked on.
    EXPECT_EQ(writes[2 + 2 * 2].message, QStringLiteral("Processing 3 of 5 · Item"));
    EXPECT_FALSE(writes[2 + 2 * 2].items[2].stagingURL);
    EXPECT_EQ(tagged.message, QStringLiteral("Tagged 5 items."));
}

// Each item's start is committed before its work is called (another connection, as after a
// crash of this process, reads it), and the work is handed the wait for its flush.
TEST_F(RunningTest, TheWorkFindsItsStartCommittedAndWaitsForItsFlush)
{
    const FileOperationPlan plan = planned(OperationKind::trash, {"a.txt", "b.txt"});
    std::vector<QString> messagesSeen;
    int flushes = 0;
    // The replacement looks at the database first and only then calls the real work, which it owns
    // through the capture. What it reads is therefore the state at the moment the item's work
    // begins.
    engine->setItemWork([&, real = OperationPerformer::work()](const OperationItemStep& step) {
        // A separate connection sees only committed data. Reading through the engine's own store
        // could also show a write that is still inside an open transaction.
        auto other = SQLiteStore::open(dir.url(QStringLiteral("Dozi.sqlite")));
        EXPECT_TRUE(other.ok());
        if (other.ok()) {
            const auto read = ReceiptJournal(std::shared_ptr<SQLiteStore>(std::move(other).value()))
                                  .read(OperationReceipt::key(plan.id), plan.id);
            EXPECT_TRUE(read.ok() && read->has_value());
            if (read.ok() && read->has_value())
                messagesSeen.push_back((*read)->message.value_or(QString()));
        }
        EXPECT_TRUE(step.recorded);
        // The step is rebuilt field by field so that only recorded differs: it counts the call and
        // then passes it on. The forwarding matters, since the real work still needs the original
        // wait and its result. The callable is copied into the lambda, while flushes is shared by
        // reference.
        return real(OperationItemStep{step.kind, step.item, step.staging, step.tags, step.trash, step.cancellation,
                                      [&, recorded = step.recorded] { ++flushes; return recorded(); }});
    });
    const OperationReceipt done = executed(plan);
    EXPECT_EQ(done.status, OperationStatus::completed);
    EXPECT_EQ(messagesSeen, (std::vector<QString>{QStringLiteral("Processing 1 of 2 · a.txt"),
                                                  QStringLiteral("Processing 2 of 2 · b.txt")}));
    // Two trashed items give two calls, so the work waited once for each item and not once for the
    // whole operation.
    EXPECT_EQ(flushes, 2);
    EXPECT_FALSE(exists(path("a.txt")));
    EXPECT_FALSE(exists(path("b.txt")));
}

// The rows follow one pattern. Failures or cancellations beside a succeeded item give partial, and
// a retained copy gives partial whatever stands beside it. With neither, a cancelled item makes
// the whole operation cancelled, then a failed one makes it failed. Skipped items never change the
// result: "sk" is completed, "kf" is failed.
TEST_F(RunningTest, FinalStatusFollowsTheItemOutcomes)
{
    using S = OperationItemStatus;
    const Error cancelled = Error::cancelled();
    const Error broken = Error::posix(EIO, QStringLiteral("/x"));
    // The outcome each item's work reports, by a letter: s succeeded, k skipped, f failed,
    // c cancelled, r verified copy kept after cancellation.
    struct Case {
        const char* outcomes;
        OperationStatus status;
        const char* summary;
    };
    // "fr" is partial although no item succeeded, because a verified copy now exists. "fc" has no
    // such copy, so the cancellation outranks the failure and the status is cancelled. The empty
    // plan completes with an empty summary.
    const std::vector<Case> cases = {
        {"", OperationStatus::completed, ""},
        {"sss", OperationStatus::completed, "Copied 3 items."},
        {"sk", OperationStatus::completed, "Copied 1 item. Skipped 1."},
        {"kk", OperationStatus::completed, "Skipped 2."},
        {"sf", OperationStatus::partial, "Copied 1 item. Failed: 1. Review Activity for details."},
        {"fr", OperationStatus::partial,
         "Failed: 1. Review Activity for details. Created 1 verified copy; originals retained after cancellation. "
         "Review Activity for details."},
        {"rrk", OperationStatus::partial,
         "Skipped 1. Created 2 verified copies; originals retained after cancellation. Review Activity for details."},
        {"fc", OperationStatus::cancelled, "Failed: 1. Review Activity for details. Cancelled: 1."},
        {"ff", OperationStatus::failed, "Failed: 2. Review Activity for details."},
        {"kf", OperationStatus::failed, "Skipped 1. Failed: 1. Review Activity for details."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.outcomes);
        const std::string letters = c.outcomes;
        std::vector<int> skipped;
        for (size_t i = 0; i < letters.size(); ++i)
            if (letters[i] == 'k')
                skipped.push_back(int(i));
        FileOperationPlan plan = copyPlan(dir.url(), int(letters.size()));
        // Skipping is a property of the plan, not an outcome of the work, so the k items are
        // marked before the run.
        for (int i : skipped)
            plan.items[size_t(i)].skipReason = QStringLiteral("Skipped in review.");
        // The work is told which item it has, not its position, so the letters are looked up by
        // item id.
        std::map<QUuid, char> byItem;
        for (size_t i = 0; i < letters.size(); ++i)
            byItem[plan.items[i].id] = letters[i];
        // There is no branch for k. Were the work called for a skipped item, it would land in the
        // default, report a failure, and upset both the status and the summary expected for that
        // row.
        engine->setItemWork([&](const OperationItemStep& step) -> OperationItemOutcome {
            const OperationItemPerformed outcome{step.item.destination, std::nullopt, std::nullopt};
            switch (byItem.at(step.item.id)) {
            case 's': return outcome;
            case 'c': return OperationItemFailure{cancelled, std::nullopt, false};
            case 'r':
                // This failure also carries an outcome. The engine takes the item's destination
                // from it, which the checks below compare with the planned one, while the text
                // "kept" becomes the item's error.
                return OperationItemFailure{Error::named(OperationPerformer::mutationFailureDomain, 1,
                                                         QStringLiteral("kept")),
                                            outcome, true};
            default: return OperationItemFailure{broken, std::nullopt, false};
            }
        });
        const OperationReceipt done = executed(plan);
        EXPECT_EQ(done.status, c.status);
        // A message must be present even for the empty plan, where its text is empty. The ASSERT
        // also guards the dereference on the next line.
        ASSERT_TRUE(done.message);
        EXPECT_EQ(*done.message, QString::fromUtf8(c.summary));
        for (size_t i = 0; i < letters.size(); ++i) {
            const OperationItemResult& result = done.items[i];
            switch (letters[i]) {
            case 'c':
                EXPECT_EQ(result.status, S::cancelled);
                // A cancelled item shows the engine's fixed checkpoint text, whereas a failed one
                // shows the text of the error its work returned.
                EXPECT_EQ(result.error, FileOperationEngine::checkpointMessage);
                break;
            case 'r':
                EXPECT_EQ(result.status, S::copiedOriginalRetained);
                EXPECT_EQ(result.error, QStringLiteral("kept"));
                EXPECT_EQ(result.destination, plan.items[i].destination);
                break;
            case 'f':
                EXPECT_EQ(result.status, S::failed);
                EXPECT_EQ(result.error, broken.text());
                break;
            default: break;
            }
        }
    }
}

TEST_F(RunningTest, SummaryTexts)
{
    // Receipts are put together by hand, without a run, so that mixes of outcomes are easy to
    // state. The map orders items by status value, not as written in the table, which does not
    // matter for a summary made of counts.
    const auto receipt = [](OperationKind kind, std::map<OperationItemStatus, int> counts) {
        OperationReceipt r;
        r.kind = kind;
        for (const auto& [status, count] : counts)
            for (int i = 0; i < count; ++i) {
                OperationItemResult item;
                item.status = status;
                r.items.push_back(item);
            }
        return r;
    };
    using S = OperationItemStatus;
    using K = OperationKind;
    // The parts of a summary come in a fixed order: done, skipped, failed, cancelled, retained
    // copies. The extractZIP row lists its counts in another order and still reads 2, 3, 1, 1, 2.
    // Pending and undone items add no text, so the alias row that has only those is empty.
    const std::vector<std::pair<OperationReceipt, QString>> cases = {
        {receipt(K::copy, {{S::succeeded, 3}}), QStringLiteral("Copied 3 items.")},
        {receipt(K::trash, {{S::succeeded, 1}, {S::skipped, 1}}), QStringLiteral("Moved to Trash: 1 item. Skipped 1.")},
        {receipt(K::copy, {{S::succeeded, 1}, {S::cancelled, 2}}), QStringLiteral("Copied 1 item. Cancelled: 2.")},
        {receipt(K::rename, {{S::failed, 2}}), QStringLiteral("Failed: 2. Review Activity for details.")},
        {receipt(K::move, {{S::copiedOriginalRetained, 1}}),
         QStringLiteral("Created 1 verified copy; originals retained after cancellation. Review Activity for details.")},
        {receipt(K::alias, {{S::pending, 2}, {S::undone, 1}}), QString()},
        {receipt(K::move, {{S::succeeded, 2}}), QStringLiteral("Moved 2 items.")},
        {receipt(K::rename, {{S::succeeded, 1}}), QStringLiteral("Renamed 1 item.")},
        {receipt(K::duplicate, {{S::succeeded, 1}}), QStringLiteral("Duplicated 1 item.")},
        {receipt(K::newFolder, {{S::succeeded, 1}}), QStringLiteral("Created 1 item.")},
        {receipt(K::alias, {{S::succeeded, 4}}), QStringLiteral("Created links for 4 items.")},
        {receipt(K::tags, {{S::succeeded, 1}}), QStringLiteral("Tagged 1 item.")},
        {receipt(K::compressZIP, {{S::succeeded, 1}}), QStringLiteral("Compressed 1 item.")},
        {receipt(K::extractZIP, {{S::succeeded, 2}, {S::failed, 1}, {S::cancelled, 1}, {S::skipped, 3},
                                 {S::copiedOriginalRetained, 2}}),
         QStringLiteral("Extracted 2 items. Skipped 3. Failed: 1. Review Activity for details. Cancelled: 1. Created 2 "
                        "verified copies; originals retained after cancellation. Review Activity for details.")},
    };
    for (const auto& [r, text] : cases)
        EXPECT_EQ(FileOperationEngine::summary(r), text);
}

TEST_F(RunningTest, CancelledWhileQueued)
{
    // The flag holds the first operation inside its item's work, so the second has to stay in the
    // queue. It is atomic because the test's thread sets it while the work polls it.
    std::atomic<bool> release{false};
    engine->setItemWork([&, real = OperationPerformer::work()](const OperationItemStep& step) {
        waitUntil([&] { return release.load(); });
        return real(step);
    });
    const FileOperationPlan first = planned(OperationKind::copy, {"a.txt"}, QStringLiteral("dest"));
    FileOperationPlan second = planned(OperationKind::copy, {"b.txt", "c.txt"}, QStringLiteral("dest"));
    second = second.skipping({second.items[0].id});
    QFuture<Result<OperationReceipt>> running = engine->run([&] { return engine->execute(first); });
    // Each wait fixes one step of the order. The first plan must have the turn before the second
    // is submitted, and the second must be parked before it is cancelled; otherwise the stop could
    // reach it before it is queued.
    ASSERT_TRUE(waitUntil([&] { return probe->active() == first.id; }));
    QFuture<Result<OperationReceipt>> queued = engine->run([&] { return engine->execute(second); });
    ASSERT_TRUE(waitUntil([&] { return probe->parked(second.id); }));

    engine->cancel(second.id);
    // The result is collected before release is set, so the cancelled operation has to end by
    // itself instead of waiting for its turn.
    const Result<OperationReceipt> cancelled = queued.result();
    ASSERT_TRUE(cancelled.ok());
    EXPECT_EQ(cancelled->status, OperationStatus::cancelled);
    EXPECT_EQ(cancelled->message, QStringLiteral("Cancelled before starting. No files changed."));
    EXPECT_TRUE(cancelled->completedAt);
    // The first item had been skipped in the plan, yet it ends as cancelled like the other and
    // loses its skip reason: an operation that never started reports one outcome for all its
    // items.
    for (const OperationItemResult& result : cancelled->items) {
        EXPECT_EQ(result.status, OperationItemStatus::cancelled);
        EXPECT_FALSE(result.error);  // the skipped one too
        EXPECT_FALSE(result.stagingURL);
    }
    EXPECT_EQ(*stored(second.id), *cancelled);

    release = true;
    EXPECT_EQ(running.result()->status, OperationStatus::completed);
    EXPECT_FALSE(exists(path("dest/b.txt")));
    EXPECT_FALSE(exists(path("dest/c.txt")));
    EXPECT_TRUE(exists(path("dest/a.txt")));
    EXPECT_FALSE(engine->hasActiveOperation());
}

TEST_F(RunningTest, CancelledBetweenTheGrantAndTheFirstItem)
{
    const FileOperationPlan plan = planned(OperationKind::copy, {"a.txt", "b.txt", "c.txt"}, QStringLiteral("dest"));
    // The stop request arrives once the running receipt is on record.
    engine->setJournalObserver([&](const OperationReceipt& receipt) {
        // Later writes have the running status as well, so the message is needed to pick out the
        // one write made before any item begins.
        if (receipt.status == OperationStatus::running && receipt.message == QStringLiteral("Starting 3 items."))
            engine->cancel();
    });
    auto stream = engine->updates();
    const OperationReceipt done = executed(plan);
    EXPECT_EQ(done.status, OperationStatus::cancelled);
    EXPECT_EQ(done.message, QStringLiteral("Cancelled: 3."));
    for (const OperationItemResult& result : done.items) {
        EXPECT_EQ(result.status, OperationItemStatus::cancelled);
        // Items that were never begun are cancelled without an error text, unlike one stopped in
        // the middle of its work.
        EXPECT_FALSE(result.error);
    }
    // The three cancelled items get no writes of their own; they all change in the final one.
    EXPECT_EQ(drain(*stream).size(), 3u);  // queued, running, final
    EXPECT_EQ(QDir(path("dest")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 0);
    // Once the operation has ended, no stop request for its id is left behind.
    EXPECT_FALSE(probe->cancellationRecorded(plan.id));
}

TEST_F(RunningTest, CancelledDuringTheSecondItem)
{
    const FileOperationPlan plan = planned(OperationKind::copy, {"a.txt", "b.txt", "c.txt"}, QStringLiteral("dest"));
    // The second item's work finds the token set at its first checkpoint.
    engine->setJournalObserver([&](const OperationReceipt& receipt) {
        // The begin and outcome writes of the second item have the same message. The pending
        // status selects the begin write, so the stop arrives before the item's work is called.
        if (receipt.message == QStringLiteral("Processing 2 of 3 · b.txt")
            && receipt.items[1].status == OperationItemStatus::pending)
            engine->cancel(plan.id);
    });
    const OperationReceipt done = executed(plan);
    EXPECT_EQ(done.status, OperationStatus::partial);
    EXPECT_EQ(done.message, QStringLiteral("Copied 1 item. Cancelled: 2."));
    EXPECT_EQ(done.items[0].status, OperationItemStatus::succeeded);
    EXPECT_EQ(done.items[1].status, OperationItemStatus::cancelled);
    EXPECT_EQ(done.items[1].error,
              QStringLiteral("Cancelled at a safe checkpoint. The original and any recorded staging copy were preserved."));
    EXPECT_FALSE(done.items[1].stagingURL);  // nothing was staged
    EXPECT_EQ(done.items[2].status, OperationItemStatus::cancelled);
    // The second item had begun and explains where it stopped; the third was never reached and has
    // nothing to explain.
    EXPECT_FALSE(done.items[2].error);
    EXPECT_TRUE(exists(path("dest/a.txt")));
    EXPECT_FALSE(exists(path("dest/b.txt")));
    EXPECT_FALSE(exists(path("dest/c.txt")));
}

TEST_F(RunningTest, CancelledJustAfterACopyWasPublished)
{
    const FileOperationPlan plan = planned(OperationKind::copy, {"a.txt", "b.txt"}, QStringLiteral("dest"));
    // The stop request reaches the first item while it fingerprints its published copy.
    CancelAt cancelAt(path("dest/a.txt"), [&] { engine->cancel(); });
    // The observer is declared after cancelAt and so is destroyed before it, which keeps the
    // registration from outliving the object it refers to.
    OperationFiles::ScopedObserver observing(cancelAt);
    const OperationReceipt done = executed(plan);
    EXPECT_EQ(done.status, OperationStatus::partial);
    EXPECT_EQ(done.message, QStringLiteral("Cancelled: 1. Created 1 verified copy; originals retained after "
                                           "cancellation. Review Activity for details."));
    const OperationItemResult& kept = done.items[0];
    EXPECT_EQ(kept.status, OperationItemStatus::copiedOriginalRetained);
    EXPECT_EQ(kept.error, QStringLiteral("The verified copy was published just before cancellation reached its "
                                         "checkpoint. The original was retained."));
    EXPECT_EQ(kept.destination, url("dest/a.txt"));
    // This fingerprint walks the target path again while the observer is still in scope; done_
    // keeps it from sending a second stop.
    EXPECT_EQ(kept.after, *OperationFiles::fingerprint(url("dest/a.txt")));
    EXPECT_FALSE(kept.stagingURL);  // published: nothing left at the staging name
    EXPECT_TRUE(exists(path("a.txt")));
}

TEST_F(RunningTest, AFailedItemKeepsItsStagingLocationOnlyWhileSomethingIsThere)
{
    // b.txt changes after the preview: refused before anything is staged. c.txt's copy is
    // verified, then something takes its destination: the copy, which is only a copy, is
    // removed, so no staging location is left to record.
    const FileOperationPlan plan = planned(OperationKind::copy, {"b.txt", "c.txt"}, QStringLiteral("dest"));
    // The file is rewritten after planning, so it no longer matches the fingerprint in the plan.
    writeFile(path("b.txt"), "changed");
    engine->setItemWork(OperationPerformer::work([&](const QUrl& staging) {
        // The hook receives only the staging location. Its name ends with the item's id, which is
        // how c.txt's copy is recognised and its destination taken at that moment.
        if (urlName(staging).endsWith(uuidText(plan.items[1].id)))
            writeFile(path("dest/c.txt"), "someone else");
    }));
    const OperationReceipt done = executed(plan);
    EXPECT_EQ(done.status, OperationStatus::failed);
    EXPECT_EQ(done.items[0].status, OperationItemStatus::failed);
    EXPECT_EQ(done.items[0].error, QStringLiteral("b.txt changed since the preview. Create a new preview."));
    EXPECT_FALSE(done.items[0].stagingURL);
    EXPECT_EQ(done.items[1].status, OperationItemStatus::failed);
    EXPECT_EQ(done.items[1].error, QStringLiteral("The destination appeared during copying. Both items were preserved."));
    EXPECT_FALSE(done.items[1].stagingURL);
    // The pattern alone would find nothing, because names that begin with a dot are listed only
    // with the Hidden filter.
    EXPECT_EQ(QDir(path("dest")).entryList({".dozi-*"}, QDir::AllEntries | QDir::Hidden), QStringList());
    EXPECT_EQ(readFile(path("dest/c.txt")), QByteArray("someone else"));
}

TEST_F(RunningTest, AStoreFailureDuringAnItemReleasesTheTurnAndTheNextOperationRuns)
{
    const FileOperationPlan first = planned(OperationKind::copy, {"a.txt"}, QStringLiteral("dest"));
    const FileOperationPlan second = planned(OperationKind::copy, {"b.txt"}, QStringLiteral("dest"));
    // The database itself refuses the first plan's outcome write (its item's record, with
    // the status succeeded).
    RawDatabase raw(databasePath());
    const QString key = ReceiptJournal::itemsKey(first.id);
    // Both events get a trigger, so the refusal holds whether the store inserts the record or
    // updates it. instr(...) = 1 means the key starts with the first plan's item prefix, which
    // leaves the second plan alone. The begin write does not contain the succeeded status and
    // passes.
    for (const char* event : {"INSERT", "UPDATE"})
        raw.exec(QStringLiteral("CREATE TRIGGER refuse_%1 BEFORE %1 ON records WHEN instr(NEW.key, '%2') = 1 "
                                "AND instr(CAST(NEW.value AS TEXT), '\"status\":\"succeeded\"') > 0 "
                                "BEGIN SELECT RAISE(ABORT, 'disk refused the write'); END")
                     .arg(QLatin1String(event), key)
                     .toUtf8()
                     .constData());
    // The first item waits until the second operation is parked, so the failure happens while
    // another operation is waiting for the turn. Without that wait, the second might start only
    // after the first had ended, and the handover would go untested.
    engine->setItemWork([&, real = OperationPerformer::work()](const OperationItemStep& step) {
        if (step.item.id == first.items[0].id)
            waitUntil([&] { return probe->parked(second.id); });
        return real(step);
    });
    QFuture<Result<OperationReceipt>> running = engine->run([&] { return engine->execute(first); });
    ASSERT_TRUE(waitUntil([&] { return probe->active() == first.id; }));
    QFuture<Result<OperationReceipt>> queued = engine->run([&] { return engine->execute(second); });

    const Result<OperationReceipt> failed = running.result();
    ASSERT_FALSE(failed.ok());
    EXPECT_TRUE(failed.error().text().contains(QStringLiteral("disk refused the write")))
        << failed.error().text().toStdString();
    // This result can only arrive if the failed operation gave up its turn.
    const Result<OperationReceipt> next = queued.result();
    ASSERT_TRUE(next.ok()) << next.error().text().toStdString();
    EXPECT_EQ(next->status, OperationStatus::completed);
    EXPECT_FALSE(engine->hasActiveOperation());

    // The journal keeps the item's begin write; history then calls it interrupted.
    const OperationReceipt left = *stored(first.id);
    EXPECT_EQ(left.status, OperationStatus::running);
    EXPECT_EQ(left.message, QStringLiteral("Processing 1 of 1 · a.txt"));
    EXPECT_TRUE(left.items[0].stagingURL);
    EXPECT_TRUE(exists(path("dest/a.txt")));  // the work itself was done
    Result<std::vector<OperationReceipt>> history = engine->history();
    ASSERT_TRUE(history.ok());
    const auto found = std::find_if(history->begin(), history->end(),
                                    [&](const OperationReceipt& r) { return r.id == first.id; });
    // The search must have found the receipt before the iterator is dereferenced below.
    ASSERT_NE(found, history->end());
    // The stored record read above still says running; it is history that presents it as
    // interrupted, as no operation is active any more.
    EXPECT_EQ(found->status, OperationStatus::interrupted);
    EXPECT_EQ(found->message, FileOperationEngine::interruptedMessage);
}

TEST_F(RunningTest, AdmissionRefusals)
{
    const FileOperationPlan plan = planned(OperationKind::copy, {"a.txt"}, QStringLiteral("dest"));
    executed(plan);
    // The version is noted before the second attempt and compared after it, which shows that the
    // refusal wrote nothing to the existing record.
    const quint64 writes = probe->version(plan.id);
    auto again = engine->execute(plan);
    ASSERT_FALSE(again.ok());
    EXPECT_TRUE(again.error().isFileOperation(Error::FileOperationCase::invalid));
    EXPECT_EQ(again.error().text(),
              QStringLiteral("This operation has already been recorded. Make a fresh preview before trying again."));
    EXPECT_EQ(probe->version(plan.id), writes);

    // A record that cannot be read refuses the plan with the store's error.
    const FileOperationPlan unreadable = planned(OperationKind::copy, {"b.txt"}, QStringLiteral("dest"));
    // The record is valid JSON, but its id is a number, so it cannot be read back as a receipt.
    RawDatabase(databasePath()).insert(OperationReceipt::key(unreadable.id), "{\"id\": 3}");
    auto refused = engine->execute(unreadable);
    ASSERT_FALSE(refused.ok());
    // The error must not be the invalid case used above for a plan already recorded. A version of
    // 0 then shows that the engine did not write over the record it could not read.
    EXPECT_FALSE(refused.error().isFileOperation(Error::FileOperationCase::invalid));
    EXPECT_EQ(probe->version(unreadable.id), 0u);
    EXPECT_FALSE(engine->hasActiveOperation());
    EXPECT_FALSE(exists(path("dest/b.txt")));
}

} // namespace
} // namespace dozi::test
