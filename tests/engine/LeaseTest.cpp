// External maintenance leases and their reconciliation after a restart.
#include "EngineFixture.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <thread>

namespace dozi::test {
namespace {

using LeaseTest = EngineTest;

// The outcome given to a hand-off whose end was never recorded. It claims neither success nor
// failure, because the journal cannot tell whether the Trash was emptied.
const QString review = QStringLiteral(
    "Dozi stopped or could not record the result of emptying the Trash. Check the Trash, then release the paused file "
    "operations. Empty Trash was not run again; this action cannot be undone by Dozi.");
// The same refusal covers an unknown token, a lease that has already ended and one whose pending
// receipt is still being written.
const QString notActive = QStringLiteral("This system operation lease is not active or is already ending.");

// Builds a receipt as an earlier run leaves it when it stops in the middle of a hand-off: pending,
// with no finish date and no outcome.
SystemOperationReceipt leftPending(double createdAt)
{
    return SystemOperationReceipt(QUuid::createUuid(), QStringLiteral("emptyTrash"), QStringLiteral("Empty Trash"),
                                  SystemOperationStatus::pending, Date{createdAt}, std::nullopt, std::nullopt);
}

// Follows one lease from begin to end and checks the journal at each stage. The receipt is stored
// before the token is returned, so a run that stops afterwards leaves a trace for the next one to
// find.
TEST_F(LeaseTest, ALeaseIsJournalledHeldAndEndedOnce)
{
    auto token = engine->beginExternalMaintenance(QStringLiteral("  Empty Trash\n"));
    ASSERT_TRUE(token.ok()) << token.error().text().toStdString();
    auto pending = store->load<SystemOperationReceipt>(SystemOperationReceipt::key(*token));
    ASSERT_TRUE(pending.ok() && pending->has_value());
    EXPECT_EQ((*pending)->status, SystemOperationStatus::pending);
    EXPECT_EQ((*pending)->label, QStringLiteral("Empty Trash"));
    EXPECT_EQ((*pending)->kind, QStringLiteral("emptyTrash"));

    auto active = engine->activeExternalMaintenance();
    ASSERT_TRUE(active.ok() && active->has_value());
    EXPECT_EQ((*active)->id, *token);
    EXPECT_TRUE(engine->hasActiveOperation());
    // While a lease is held, a second one is refused as busy instead of being queued, and so is
    // the turn an undo would take.
    auto second = engine->beginExternalMaintenance(QStringLiteral("Again"));
    ASSERT_FALSE(second.ok());
    EXPECT_TRUE(second.error().isFileOperation(Error::FileOperationCase::busy));
    EXPECT_FALSE(probe->takeIdleTurn(QUuid::createUuid()).ok());

    // A wrong token is refused and leaves the lease alone, which is why the real token still works
    // below.
    auto wrongToken = engine->endExternalMaintenance(QUuid::createUuid(), QStringLiteral("Done"));
    ASSERT_FALSE(wrongToken.ok());
    EXPECT_EQ(wrongToken.error().text(), notActive);

    ASSERT_TRUE(engine->endExternalMaintenance(*token, QStringLiteral("\tTrash emptied. ")).ok());
    auto ended = store->load<SystemOperationReceipt>(SystemOperationReceipt::key(*token));
    EXPECT_EQ((*ended)->status, SystemOperationStatus::outcomeRecorded);
    EXPECT_EQ((*ended)->outcome, QStringLiteral("Trash emptied."));
    EXPECT_TRUE((*ended)->finishedAt);
    EXPECT_FALSE(engine->activeExternalMaintenance()->has_value());
    EXPECT_FALSE(engine->hasActiveOperation());

    auto twice = engine->endExternalMaintenance(*token, QStringLiteral("Done"));
    ASSERT_FALSE(twice.ok());
    EXPECT_TRUE(twice.error().isFileOperation(Error::FileOperationCase::invalid));
    EXPECT_EQ(twice.error().text(), notActive);
    // The refused second end must not overwrite the recorded outcome or its finish date.
    EXPECT_EQ(**store->load<SystemOperationReceipt>(SystemOperationReceipt::key(*token)), **ended);
}

// Labels may take up to 512 bytes and outcomes up to 4096, counted after white space is trimmed
// from both ends. Each limit is tried at its last accepted length and one byte beyond it.
TEST_F(LeaseTest, LabelsAndOutcomesAreMeasuredInUtf8BytesAfterTrimming)
{
    const QString labelRefused = QStringLiteral("Enter a short system operation label.");
    struct Case {
        const char* name;
        QString label;
        bool accepted;
    };
    // The character U+20AC takes three bytes in UTF-8, so 170 of them make 510 bytes and pass,
    // while 171 make 513 and fail, although 171 characters would be far below 512. The padded
    // label passes only if it is trimmed before it is measured. A NUL is refused even in the
    // middle of a label.
    const std::vector<Case> labels{
        {"512 bytes", QString(512, QLatin1Char('a')), true},
        {"512 bytes inside spaces", QStringLiteral(" \n") + QString(512, QLatin1Char('a')) + QStringLiteral("\u2003"),
         true},
        {"513 bytes", QString(513, QLatin1Char('a')), false},
        {"171 three-byte characters", QString(171, QChar(0x20AC)), false},
        {"170 three-byte characters", QString(170, QChar(0x20AC)), true},
        {"only white space", QStringLiteral(" \t\r\n\u0085 "), false},
        {"a NUL inside", QStringLiteral("Empty") + QChar(u'\0') + QStringLiteral("Trash"), false},
    };
    for (const Case& c : labels) {
        SCOPED_TRACE(c.name);
        auto token = engine->beginExternalMaintenance(c.label);
        ASSERT_EQ(token.ok(), c.accepted);
        if (!c.accepted) {
            EXPECT_TRUE(token.error().isFileOperation(Error::FileOperationCase::invalid));
            EXPECT_EQ(token.error().text(), labelRefused);
            // A refused label must not leave the engine held.
            EXPECT_FALSE(engine->hasActiveOperation());
            continue;
        }
        auto active = engine->activeExternalMaintenance();
        EXPECT_EQ((*active)->label, c.label.trimmed());
        // The lease is ended before the next label is tried, or that begin would be refused as
        // busy whatever its label.
        ASSERT_TRUE(engine->endExternalMaintenance(*token, QStringLiteral("Done")).ok());
    }

    auto token = engine->beginExternalMaintenance(QStringLiteral("Empty Trash"));
    ASSERT_TRUE(token.ok());
    const QString longest(4096, QLatin1Char('o'));
    ASSERT_TRUE(engine->endExternalMaintenance(*token, longest).ok());
    EXPECT_EQ((*store->load<SystemOperationReceipt>(SystemOperationReceipt::key(*token)))->outcome, longest);

    // An outcome one byte too long is refused, yet the lease ends; the journal keeps the
    // pending receipt, which the next listing turns into one that needs review.
    auto refusedToken = engine->beginExternalMaintenance(QStringLiteral("Empty Trash"));
    ASSERT_TRUE(refusedToken.ok());
    auto refused = engine->endExternalMaintenance(*refusedToken, QString(4097, QLatin1Char('o')));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().text(), QStringLiteral("Record a short observed system outcome."));
    EXPECT_FALSE(engine->hasActiveOperation());
    EXPECT_EQ((*store->load<SystemOperationReceipt>(SystemOperationReceipt::key(*refusedToken)))->status,
              SystemOperationStatus::pending);
    // No lease stands behind the pending receipt any more, so the listing treats it like one left
    // by an earlier run.
    auto listed = engine->externalHistory();
    ASSERT_TRUE(listed.ok());
    // The journal also holds the leases ended earlier in this test, so the receipt is looked up by
    // its id.
    const auto found = std::find_if(listed->begin(), listed->end(),
                                    [&](const SystemOperationReceipt& r) { return r.id == *refusedToken; });
    ASSERT_NE(found, listed->end());
    EXPECT_EQ(found->status, SystemOperationStatus::requiresReview);
    EXPECT_EQ(found->outcome, review);
}

// A caller can give up at two moments. Cancelled before the call, it leaves no record at all;
// cancelled during the save, the record already exists and has to be closed with an outcome.
TEST_F(LeaseTest, ACallerThatGivesUpDuringThePendingWriteGetsNoLease)
{
    CancellationFlag early;
    early.cancel();
    auto refused = engine->beginExternalMaintenance(QStringLiteral("Empty Trash"), early);
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().isCancelled());
    EXPECT_TRUE(store->keys(FileOperationEngine::externalPrefix)->isEmpty());

    ASSERT_FALSE(engine->hasActiveOperation());  // reconciled before the write is held up
    RawDatabase other(databasePath());
    other.exec("BEGIN IMMEDIATE");  // the pending receipt's save waits here
    CancellationFlag caller;
    // It starts as a busy error, so the check for a cancelled one can pass only on what the thread
    // stores.
    Result<QUuid> outcome = Error::busy();
    std::thread begin([&] { outcome = engine->beginExternalMaintenance(QStringLiteral("Empty Trash"), caller); });
    // The engine marks the lease active before its receipt is saved, which makes the token
    // readable while the save is still blocked.
    ASSERT_TRUE(waitUntil([&] { return probe->active().has_value(); }));
    const QUuid token = *probe->active();
    // While the pending receipt is written, the lease is neither reported nor endable.
    EXPECT_FALSE(engine->activeExternalMaintenance()->has_value());
    auto endWhilePreparing = engine->endExternalMaintenance(token, QStringLiteral("Done"));
    ASSERT_FALSE(endWhilePreparing.ok());
    EXPECT_EQ(endWhilePreparing.error().text(), notActive);
    // The flag is set while the save is still held up, so begin finds the cancellation once the
    // save returns and before it hands out a token.
    caller.cancel();
    other.exec("COMMIT");
    begin.join();

    ASSERT_FALSE(outcome.ok());
    EXPECT_TRUE(outcome.error().isCancelled());
    auto stored = store->load<SystemOperationReceipt>(SystemOperationReceipt::key(token));
    ASSERT_TRUE(stored.ok() && stored->has_value());
    // Left pending, this receipt would later be turned into one that needs review, though nothing
    // was ever handed off.
    EXPECT_EQ((*stored)->status, SystemOperationStatus::outcomeRecorded);
    EXPECT_EQ((*stored)->outcome,
              QStringLiteral("Cancelled before emptying the Trash began. Nothing was removed."));
    EXPECT_TRUE((*stored)->finishedAt);
    EXPECT_FALSE(engine->hasActiveOperation());
}

// Two hand-offs left pending are taken over by a new engine and held one after the other. A file
// operation started meanwhile stays parked until both have been ended.
TEST_F(LeaseTest, HandOffsLeftPendingAreHeldOldestFirstAndHoldBackFileOperations)
{
    SystemOperationReceipt older = leftPending(100);
    SystemOperationReceipt newer = leftPending(200);
    SystemOperationReceipt finished = leftPending(300);
    // A hand-off with a recorded outcome is over. It appears in the listing but is never held.
    finished.status = SystemOperationStatus::outcomeRecorded;
    finished.outcome = QStringLiteral("Trash emptied.");
    finished.finishedAt = Date{301};
    {
        RawDatabase earlierRun(databasePath());
        // The newer one is inserted before the older, so the order of holding cannot come from the
        // order of insertion.
        for (const SystemOperationReceipt* receipt : {&newer, &older, &finished})
            earlierRun.insert(SystemOperationReceipt::key(receipt->id), encodeRecord(*receipt));
    }
    openEngine();
    engine->setItemWork([](const OperationItemStep& step) -> OperationItemOutcome {
        return OperationItemPerformed{step.item.destination, std::nullopt, std::nullopt};
    });

    // This first call on the new engine reconciles the journal, which turns the pending receipts
    // to review and holds the oldest.
    auto held = engine->activeExternalMaintenance();
    ASSERT_TRUE(held.ok() && held->has_value()) << (held.ok() ? "" : held.error().text().toStdString());
    EXPECT_EQ((*held)->id, older.id);
    EXPECT_EQ((*held)->status, SystemOperationStatus::requiresReview);
    EXPECT_EQ((*held)->outcome, review);
    // A review does not finish the hand-off; the finish date stays empty until someone ends it.
    EXPECT_FALSE((*held)->finishedAt);
    // Both pending receipts are rewritten at once, not just the one that is held.
    auto rewritten = store->load<SystemOperationReceipt>(SystemOperationReceipt::key(newer.id));
    EXPECT_EQ((*rewritten)->status, SystemOperationStatus::requiresReview);

    // The held one is listed first, then the rest newest first.
    auto listed = engine->externalHistory();
    ASSERT_TRUE(listed.ok());
    // The older receipt, dated 100, leads because it is held. The rest follow by date, newest
    // first: finished at 300, then newer at 200.
    ASSERT_EQ(listed->size(), 3u);
    EXPECT_EQ((*listed)[0].id, older.id);
    EXPECT_EQ((*listed)[1].id, finished.id);
    EXPECT_EQ((*listed)[2].id, newer.id);

    const FileOperationPlan plan = copyPlan(dir.url(), 1);
    QFuture<Result<OperationReceipt>> run = engine->run([&] { return engine->execute(plan); });
    ASSERT_TRUE(waitUntil([&] { return probe->parked(plan.id); }));
    auto busy = engine->beginExternalMaintenance(QStringLiteral("Empty Trash"));
    EXPECT_TRUE(!busy.ok() && busy.error().isFileOperation(Error::FileOperationCase::busy));

    // The id of the receipt serves as the token for a hand-off taken over from an earlier run.
    // Ending the older one moves the hold straight to the newer, so the parked operation does not
    // slip in between.
    ASSERT_TRUE(engine->endExternalMaintenance(older.id, QStringLiteral("The Trash was emptied.")).ok());
    auto next = engine->activeExternalMaintenance();
    ASSERT_TRUE(next.ok() && next->has_value());
    EXPECT_EQ((*next)->id, newer.id);
    EXPECT_TRUE(probe->parked(plan.id));
    EXPECT_FALSE(run.isFinished());

    // With the last hand-off ended, the parked operation gets its turn by itself and runs to the
    // end.
    ASSERT_TRUE(engine->endExternalMaintenance(newer.id, QStringLiteral("Nothing was emptied.")).ok());
    run.waitForFinished();
    ASSERT_TRUE(run.result().ok());
    EXPECT_EQ(run.result()->status, OperationStatus::completed);
    EXPECT_FALSE(engine->activeExternalMaintenance()->has_value());
    EXPECT_FALSE(engine->hasActiveOperation());

    // Ended hand-offs are not held again by the next run.
    openEngine();
    EXPECT_FALSE(engine->hasActiveOperation());
}

// Equal dates are settled by the text of the id. One receipt is pending and the other already
// needs review, so the test also shows that the status plays no part in the order.
TEST_F(LeaseTest, HandOffsNeedingReviewWithEqualDatesAreHeldInIdOrder)
{
    SystemOperationReceipt a = leftPending(100);
    SystemOperationReceipt b = leftPending(100);
    b.status = SystemOperationStatus::requiresReview;
    b.outcome = review;
    {
        RawDatabase earlierRun(databasePath());
        for (const SystemOperationReceipt* receipt : {&a, &b})
            earlierRun.insert(SystemOperationReceipt::key(receipt->id), encodeRecord(*receipt));
    }
    openEngine();
    const QUuid first = uuidText(a.id) < uuidText(b.id) ? a.id : b.id;
    EXPECT_EQ((*engine->activeExternalMaintenance())->id, first);
}

// Calls that depend on the state of earlier hand-offs must not proceed while that state cannot be
// read. Each repeats the error of the record instead of acting as if nothing were pending.
TEST_F(LeaseTest, AnUnreadableSystemRecordFailsEveryCallThatNeedsTheReconciliation)
{
    const SystemOperationReceipt good = leftPending(100);
    const SystemOperationReceipt other = leftPending(200);
    struct Case {
        const char* name;
        QString key;
        QByteArray value;
        QString text;
    };
    const std::vector<Case> cases{
        {"tail is not a UUID", QStringLiteral("systemOperations/0000"), encodeRecord(good),
         QStringLiteral("A system receipt has an invalid journal key.")},
        {"id differs from its key", SystemOperationReceipt::key(good.id), encodeRecord(other),
         QStringLiteral("A system receipt does not match its journal key.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            RawDatabase raw(databasePath());
            raw.exec("DELETE FROM records");
            raw.insert(c.key, c.value);
        }
        // Every case gets a new engine, whose first call has to read the record just inserted.
        openEngine();
        auto begin = engine->beginExternalMaintenance(QStringLiteral("Empty Trash"));
        ASSERT_FALSE(begin.ok());
        EXPECT_EQ(begin.error().text(), c.text + QStringLiteral(" Record: ") + c.key);
        auto active = engine->activeExternalMaintenance();
        ASSERT_FALSE(active.ok());
        EXPECT_EQ(active.error().text(), c.text + QStringLiteral(" Record: ") + c.key);
        auto listed = engine->externalHistory();
        ASSERT_FALSE(listed.ok());
        EXPECT_EQ(listed.error().text(), c.text + QStringLiteral(" Record: ") + c.key);
        EXPECT_TRUE(engine->hasActiveOperation());  // a failed reconciliation counts as busy
        // Even a plain copy is refused, since an unreadable record may stand for a hand-off that
        // should hold it back.
        auto run = engine->execute(copyPlan(dir.url(), 1));
        ASSERT_FALSE(run.ok());
        EXPECT_EQ(run.error().text(), c.text + QStringLiteral(" Record: ") + c.key);
        // The failed attempt leaves the turn free: an undo-style holder may still take it.
        const QUuid id = QUuid::createUuid();
        EXPECT_TRUE(probe->takeIdleTurn(id).ok());
        probe->releaseTurn(id);
    }

    // Once the record is repaired, the next call reconciles again.
    {
        // The engine is not opened again here. The same one has to recover, so a failed
        // reconciliation must not be remembered as its final answer.
        RawDatabase raw(databasePath());
        raw.exec("DELETE FROM records");
    }
    EXPECT_FALSE(engine->hasActiveOperation());
    EXPECT_TRUE(engine->beginExternalMaintenance(QStringLiteral("Empty Trash")).ok());
}

// A hand-off a later version left pending is turned to review and ended with the fields that
// version wrote still in its record; the fields this version knows change.
TEST_F(LeaseTest, HandOffsKeepTheFieldsOfALaterVersionThroughReviewAndEnd)
{
    const SystemOperationReceipt left = leftPending(100);
    // One field is nested and one is a plain number, so both kinds of unknown value have to
    // survive a rewrite.
    const QJsonObject later{{"laterHandOff", QJsonObject{{"mounts", QJsonArray{"/a", "/b"}}}}, {"laterCount", 3}};
    QJsonObject record = left.toJson();
    for (auto field = later.begin(); field != later.end(); ++field)
        record.insert(field.key(), field.value());
    // The temporary connection closes at the end of this statement, before the engine opens.
    RawDatabase(databasePath()).insert(SystemOperationReceipt::key(left.id), encodeDocument(record));
    openEngine();

    // Reads the stored JSON itself, because a decoded receipt would not show the fields this
    // version does not know. Each field is compared in its encoded form.
    const auto expectKept = [&](const char* status) {
        const QJsonObject stored =
            QJsonDocument::fromJson(RawDatabase(databasePath()).value(SystemOperationReceipt::key(left.id))).object();
        EXPECT_EQ(stored.value("status").toString().toStdString(), status);
        for (auto field = later.begin(); field != later.end(); ++field)
            EXPECT_EQ(encodeDocument(stored.value(field.key())), encodeDocument(field.value())) << field.key().toStdString();
    };
    // The record is rewritten twice, first by this call, which turns it to review, and then by the
    // end of the hand-off. The unknown fields are checked after each.
    auto held = engine->activeExternalMaintenance();
    ASSERT_TRUE(held.ok() && held->has_value());
    expectKept("requiresReview");
    ASSERT_TRUE(engine->endExternalMaintenance(left.id, QStringLiteral("The Trash was emptied.")).ok());
    expectKept("outcomeRecorded");
}

} // namespace
} // namespace dozi::test
