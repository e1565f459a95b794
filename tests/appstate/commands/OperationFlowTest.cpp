/*
 * Runs file operations through the window model and checks the status line, receipts, clipboard
 * and files on disk that come out. The first and last tests work on plain values; those in between
 * open a window on a temporary folder. Some of them put a scripted gateway into the context before
 * the window is made, so that the test decides when a history read or a run is answered and in
 * which order. The others let the fixture's engine change real files. Results arrive through
 * futures and the event loop, so a test waits for a condition before it reads state that a request
 * was to change.
 */
#include "AppModelFixture.h"

#include "common/FileUrl.h"
#include "downloads/SuggestionMemoryStore.h"
#include "search/WorkspaceRepository.h"
#include "state/services/MainThread.h"
#include "state/window/StatusLine.h"

#include <QFile>
#include <QThreadPool>

#include <gtest/gtest.h>

namespace dozi::test {
namespace {

using namespace std::chrono_literals;

// Gives the receipt and its items fresh random ids, so two calls never describe the same
// operation. A test that needs a later state of one operation copies the receipt and changes the
// copy. The item states are not checked against the overall status, and started is used to order
// receipts.
OperationReceipt receipt(OperationKind kind, OperationStatus status, std::vector<OperationItemStatus> items,
                         std::optional<QString> message = std::nullopt, double started = 0)
{
    OperationReceipt r;
    r.id = QUuid::createUuid();
    r.kind = kind;
    r.status = status;
    for (OperationItemStatus item : items) {
        OperationItemResult result;
        result.id = QUuid::createUuid();
        result.status = item;
        r.items.push_back(result);
    }
    r.message = message;
    r.startedAt = Date{started};
    return r;
}

// Checks the two texts apart: the active one for queued and running receipts, the completed one
// for ended receipts. The expected strings are written out in full, so a change to a separator, a
// plural or a count shows here.
TEST(StatusLine, TextsFollowTheTable)
{
    using S = OperationItemStatus;
    const S p = S::pending, ok = S::succeeded, skip = S::skipped;
    // The progress is taken from the same receipt that is passed in, so the counts in the text
    // follow from the item states alone.
    const auto active = [](const OperationReceipt& r) { return StatusLine::activeText(r, OperationProgress::of(r)); };
    // Processed counts skipped items as well as succeeded ones: two succeeded and one skipped make
    // 3, and the two pending ones only add to the total of 5.
    EXPECT_EQ(active(receipt(OperationKind::copy, OperationStatus::running, {ok, ok, skip, p, p})),
              QStringLiteral("Copy · 3 of 5 items processed"));
    EXPECT_EQ(active(receipt(OperationKind::move, OperationStatus::queued, {p, p, p})),
              QStringLiteral("Move queued · 3 items"));
    struct Row {
        OperationKind kind;
        OperationStatus status;
        std::vector<S> items;
        std::optional<QString> message;
        const char* text;
    };
    // Completed counts only succeeded items, so three succeeded and one failed give 3 of 4, and an
    // undone item gives 0 of 1. A message replaces the count after its outer white space is cut
    // off; one of white space alone counts as no message, which is why the first row still shows 4
    // of 4.
    const std::vector<Row> rows = {
        {OperationKind::move, OperationStatus::completed, {ok, ok, ok, ok}, QStringLiteral("  \n "),
         "Move completed · 4 of 4 items completed"},
        {OperationKind::copy, OperationStatus::interrupted, {p, p, p, p}, std::nullopt,
         "Copy interrupted — review Activity · 0 of 4 items completed"},
        {OperationKind::copy, OperationStatus::partial, {ok, ok, ok, S::failed}, std::nullopt,
         "Copy partially completed · 3 of 4 items completed"},
        {OperationKind::trash, OperationStatus::failed, {S::failed}, QStringLiteral("\tDisk full. "),
         "Move to Trash · Disk full."},
        {OperationKind::extractZIP, OperationStatus::cancelled, {S::cancelled}, std::nullopt,
         "Extract ZIP cancelled · 0 of 1 item completed"},
        {OperationKind::newFolder, OperationStatus::undone, {S::undone}, std::nullopt,
         "New folder undone · 0 of 1 item completed"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(StatusLine::completedText(receipt(row.kind, row.status, row.items, row.message)),
                  std::optional<QString>(QString::fromUtf8(row.text)));
    // A receipt still running has no completed text, so the caller gets an empty optional and not
    // a misleading count.
    EXPECT_FALSE(StatusLine::completedText(receipt(OperationKind::copy, OperationStatus::running, {p})).has_value());
    // The ten kinds have fixed names that differ in places from the enumerators: trash reads as
    // Move to Trash and alias as Make link. The status texts above start with these same names.
    const std::vector<std::pair<OperationKind, const char*>> names = {
        {OperationKind::copy, "Copy"},         {OperationKind::move, "Move"},
        {OperationKind::rename, "Rename"},     {OperationKind::duplicate, "Duplicate"},
        {OperationKind::trash, "Move to Trash"}, {OperationKind::newFolder, "New folder"},
        {OperationKind::alias, "Make link"},  {OperationKind::tags, "Update tags"},
        {OperationKind::compressZIP, "Compress ZIP"}, {OperationKind::extractZIP, "Extract ZIP"},
    };
    for (const auto& [kind, name] : names)
        EXPECT_EQ(StatusLine::displayName(kind), QString::fromUtf8(name));
}

struct FlowTest : AppModelFixture {
    // Makes the directory before handing out its URL, so a window or pane can be sent there at
    // once.
    QUrl folder(const QString& relative)
    {
        makeDir(temp.file(relative));
        return temp.url(relative);
    }
    // A pane counts as listed when what it has loaded is the place it was sent to and no load is
    // running. A pane that has loaded nothing yet has an empty loaded location and so fails the
    // first test.
    static bool listed(PaneModel* pane) { return pane->loadedLocation() == std::optional<QUrl>(pane->location()) && !pane->isLoading(); }
    // Waits for the listing first, because the ids come from the entries and an unlisted pane
    // would give an empty or outdated selection. A timeout here leaves only this helper: the
    // failure is recorded and the calling test goes on.
    void selectAll(PaneModel* pane)
    {
        ASSERT_TRUE(waitFor([&] { return listed(pane); }));
        QSet<QString> ids;
        for (const FileEntry& entry : pane->entries())
            ids.insert(entry.id());
        pane->setSelection(ids);
    }
    // Reads the receipts from the engine and not from a window's list, so a test can tell whether
    // an operation was really run. A failed read is recorded as a test failure and gives an empty
    // list.
    std::vector<OperationReceipt> history()
    {
        auto read = engine->history();
        EXPECT_TRUE(read.ok());
        return read.ok() ? *read : std::vector<OperationReceipt>();
    }
};

// Receipts reach the window by two ways, the stream and the history reads, and are merged by id.
// The test answers three reads by hand, with streamed copies before and after them, and checks
// which copy is kept and in what order the list stands.
TEST_F(FlowTest, LedgerMergesStreamAndHistory)
{
    auto scripted = std::make_shared<ScriptedGateway>();
    // Must be set before the window is made: the window subscribes and starts its first read soon
    // after, on the gateway it finds in the context.
    context->gateway = scripted;
    auto window = model(folder(QStringLiteral("l")));
    spin(20ms);
    ASSERT_EQ(scripted->subscribeCalls, 1);
    ASSERT_EQ(scripted->histories.size(), 1u); // subscribed first, then read

    const OperationReceipt older = receipt(OperationKind::move, OperationStatus::completed, {}, std::nullopt, 10);
    OperationReceipt copy = receipt(OperationKind::copy, OperationStatus::running, {OperationItemStatus::pending}, std::nullopt, 20);
    // A copy keeps the id, so this is the same operation further on and not a second one.
    OperationReceipt copyDone = copy;
    copyDone.status = OperationStatus::completed;
    copyDone.items[0].status = OperationItemStatus::succeeded;

    // A copy streamed during the read wins over the read's older copy of it.
    scripted->stream(copyDone);
    // This answer still has the copy as running and brings the older move along. The list reaching
    // two receipts shows that the answer was merged; the state of the first one then shows that
    // the streamed copy was kept.
    ScriptedGateway::resolve(scripted->histories[0],
                             Result<std::vector<OperationReceipt>>(std::vector<OperationReceipt>{copy, older}));
    ASSERT_TRUE(waitFor([&] { return window->receipts().size() == 2; }));
    EXPECT_EQ(window->receipts()[0].status, OperationStatus::completed);
    EXPECT_EQ(window->receipts()[1].id, older.id);

    // The other order: the read resolves first, then the stream.
    (void)window->refreshOperationHistory();
    OperationReceipt copyUndone = copyDone;
    copyUndone.status = OperationStatus::undone;
    // The copy is again listed as running here. The short spin lets the answer be taken in before
    // the stream sends the undone state, which has to replace whatever the list holds by then.
    ScriptedGateway::resolve(scripted->histories[1],
                             Result<std::vector<OperationReceipt>>(std::vector<OperationReceipt>{copy, older}));
    spin(20ms);
    scripted->stream(copyUndone);
    EXPECT_EQ(window->receipts()[0].status, OperationStatus::undone);

    // A receipt seen first by stream sits at the top, unsorted; the next read sorts by start,
    // ties in their previous order.
    const OperationReceipt oldest = receipt(OperationKind::rename, OperationStatus::completed, {}, std::nullopt, 1);
    // Starts at 10 like the older move, to make a tie for the sort.
    const OperationReceipt tieA = receipt(OperationKind::tags, OperationStatus::completed, {}, std::nullopt, 10);
    scripted->stream(oldest);
    EXPECT_EQ(window->receipts()[0].id, oldest.id);
    (void)window->refreshOperationHistory();
    // Before this answer the list is oldest, copy, older. Sorted by start it becomes copy (20),
    // older (10), tieA (10), oldest (1): the older move was in the list already and tieA is new,
    // so the move stays ahead in the tie.
    ScriptedGateway::resolve(scripted->histories[2], Result<std::vector<OperationReceipt>>(
                                                         std::vector<OperationReceipt>{copyUndone, older, tieA, oldest}));
    ASSERT_TRUE(waitFor([&] { return window->receipts().size() == 4; }));
    std::vector<QUuid> order;
    for (const OperationReceipt& r : window->receipts())
        order.push_back(r.id);
    EXPECT_EQ(order, (std::vector<QUuid>{copy.id, older.id, tieA.id, oldest.id}));

    // No receipt active, none given: the status stays, isOperating turns false.
    window->setStatus(QStringLiteral("kept"));
    window->updateOperationStatus(std::nullopt);
    EXPECT_EQ(window->status(), std::optional<QString>(QStringLiteral("kept")));
    EXPECT_FALSE(window->isOperating());
    // A running one is named while another is queued.
    scripted->stream(receipt(OperationKind::move, OperationStatus::queued, {OperationItemStatus::pending}, std::nullopt, 30));
    scripted->stream(receipt(OperationKind::copy, OperationStatus::running, {OperationItemStatus::pending}, std::nullopt, 31));
    EXPECT_EQ(window->status(), std::optional<QString>(QStringLiteral("Copy · 0 of 1 item processed")));
    EXPECT_TRUE(window->isOperating());
}

// The engine's answer to a run and the stream's copies of its receipt come by different
// ways, in either order: the status line the run's caller writes (here with the word that the
// suggestion memory could not be updated) stays whichever comes last.
TEST_F(FlowTest, TheStatusLineARunWritesOutlastsItsLateStreamCopy)
{
    // Only the ending is compared with this note. What stands before it is the window's own text,
    // which is kept as written and compared with itself later.
    const QString note = QStringLiteral(" · Local suggestion memory couldn’t be updated.");
    // Preferences that cannot be read fail every write of the memory.
    ASSERT_TRUE(store->saveBytes("{\"enabled\": \"yes\"}", SuggestionMemoryStore::preferencesKey).ok());
    // Both orders must end the same. Each round gets its own gateway and window, while the store
    // with the unreadable preferences stays in place for both.
    for (const bool streamFirst : {true, false}) {
        SCOPED_TRACE(streamFirst ? "stream first" : "answer first");
        auto scripted = std::make_shared<ScriptedGateway>();
        context->gateway = scripted;
        auto window = model(folder(QStringLiteral("s")));
        ASSERT_TRUE(waitFor([&] { return scripted->histories.size() == 1; }));
        // Answers the read made at start with an empty list, so that the second read waited for
        // below can only come from the run.
        ScriptedGateway::resolve(scripted->histories[0], Result<std::vector<OperationReceipt>>(std::vector<OperationReceipt>{}));

        // A succeeded move with both ends filled in gives the run something to record in the
        // suggestion memory, and that write fails here and leads to the note.
        OperationReceipt done = receipt(OperationKind::move, OperationStatus::completed, {OperationItemStatus::succeeded});
        done.items[0].source = temp.url(QStringLiteral("s/a.pdf"));
        done.items[0].destination = temp.url(QStringLiteral("t/a.pdf"));
        FileOperationPlan plan;
        // The plan and the receipt share one id, which ties the run's answer and the streamed
        // copies to the same operation.
        plan.id = done.id;
        plan.kind = OperationKind::move;
        // The request reaches the gateway before execute returns, so it can be checked without
        // waiting. The future stays open until the run has done its last step.
        const QFuture<void> ran = window->execute(plan);
        ASSERT_EQ(scripted->executions.size(), 1u);
        if (streamFirst)
            scripted->stream(done);
        ScriptedGateway::resolve(scripted->executions[0], Result<OperationReceipt>(done));
        // After its answer the run reads the history once more. The test has to answer that read
        // too before it waits for the run to end.
        ASSERT_TRUE(waitFor([&] { return scripted->histories.size() == 2; }));
        ScriptedGateway::resolve(scripted->histories[1], Result<std::vector<OperationReceipt>>(std::vector<OperationReceipt>{done}));
        ASSERT_TRUE(waitFor([&] { return ran.isFinished(); }));
        const std::optional<QString> written = window->status();
        ASSERT_TRUE(written && written->endsWith(note)) << written.value_or(QString()).toStdString();
        if (!streamFirst) {
            // A progress copy written before the end can come after the answer too.
            OperationReceipt progress = done;
            // The same id with an earlier state. Taken at face value it would put the progress
            // text back and mark the window as operating, with nothing left to end that.
            progress.status = OperationStatus::running;
            scripted->stream(progress);
            EXPECT_EQ(window->status(), written);
            EXPECT_FALSE(window->isOperating());
            scripted->stream(done);
        }
        EXPECT_EQ(window->status(), written);
        EXPECT_FALSE(window->isOperating());
        settle(*window);
    }
}

// Takes five files through a copy, a reviewed move and an undo on disk. Two sources are deleted
// between review and commit, so the move ends partial and the figures 3 and 5 can be told apart in
// the receipt, the memory and the clipboard.
TEST_F(FlowTest, CrossPaneCopyMoveReviewUndo)
{
    const QUrl left = folder(QStringLiteral("left"));
    const QUrl right = folder(QStringLiteral("right"));
    for (int i = 0; i < 5; ++i)
        writeFile(temp.file(QStringLiteral("left/f%1.txt").arg(i)), "data");
    auto window = model(left);
    // Without a split there is no other pane to send to, so the call ends at once with a hint in
    // the status line.
    window->transferToOtherPane(false);
    EXPECT_EQ(window->status(), std::optional<QString>(QStringLiteral("Open split view to transfer between panes.")));

    window->toggleSplit();
    PaneModel* second = window->tabs()[0].second;
    second->navigate(right, true);
    ASSERT_TRUE(waitFor([&] { return listed(second); }));
    PaneModel* first = window->tabs()[0].pane;
    selectAll(first);

    // A copy without warnings runs at once.
    window->transferToOtherPane(false);
    ASSERT_TRUE(waitFor([&] { return QFile::exists(temp.file(QStringLiteral("right/f4.txt"))); }));
    // The last file being there does not mean that the run is over: its receipt comes later, and
    // the clean-up below must not run alongside the copy.
    ASSERT_TRUE(waitFor([&] { return !window->isOperating() && window->receipts().size() == 1; }));
    // Clears the destination, so that the move below meets no files of the same names.
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(QFile::remove(temp.file(QStringLiteral("right/f%1.txt").arg(i))));

    // A move always waits for review; cut first so the clipboard follows the move.
    window->copySelection(true);
    EXPECT_EQ(window->status(),
              std::optional<QString>(QStringLiteral("5 items ready to move · Paste in Dozi or use Move Copied Items Here.")));
    // The recording memory writes here through a plain pointer, so the list has to outlive the
    // windows that use that memory.
    std::vector<SuggestionMemoryRecord> learned;
    // Notes what it is given and then passes it to the real memory, so saving goes on as usual and
    // the window sees the real result.
    struct RecordingMemory : SuggestionMemoryStore {
        RecordingMemory(SQLiteStore& s, std::vector<SuggestionMemoryRecord>* out) : SuggestionMemoryStore(s), out(out) {}
        Status record(const SuggestionMemoryRecord& r) override
        {
            // Noted before the save, so a record is counted even if storing it fails.
            out->push_back(r);
            return SuggestionMemoryStore::record(r);
        }
        std::vector<SuggestionMemoryRecord>* out;
    };
    // The model made its memory at construction: a second window carries the recording one.
    context->makeSuggestionMemory = [&learned](SQLiteStore& s) {
        return std::unique_ptr<SuggestionMemoryStore>(new RecordingMemory(s, &learned));
    };
    // Shares the context, and with it the clipboard, with the first window, but has its own panes
    // and selection, so the split, the navigation and the cut are done again here.
    auto mover = model(left);
    mover->toggleSplit();
    mover->tabs()[0].second->navigate(right, true);
    ASSERT_TRUE(waitFor([&] { return listed(mover->tabs()[0].second); }));
    selectAll(mover->tabs()[0].pane);
    mover->copySelection(true);
    mover->transferToOtherPane(true);
    ASSERT_TRUE(waitFor([&] { return mover->reviewPlan().has_value(); }));
    // Gives a move that wrongly started without approval time to show itself; checking at once
    // could pass by luck.
    spin(50ms);
    EXPECT_TRUE(QFile::exists(temp.file(QStringLiteral("left/f0.txt"))));
    EXPECT_FALSE(QFile::exists(temp.file(QStringLiteral("right/f0.txt"))));

    // Two of the five planned sources vanish after the review was made. The commit still moves the
    // other three, and the receipt says partial instead of failed.
    ASSERT_TRUE(QFile::remove(temp.file(QStringLiteral("left/f1.txt"))));
    ASSERT_TRUE(QFile::remove(temp.file(QStringLiteral("left/f3.txt"))));
    QFuture<void> committed = mover->commitReview(*mover->reviewPlan());
    ASSERT_TRUE(waitFor([&] { return committed.isFinished(); }, 20s));
    EXPECT_FALSE(mover->reviewPlan().has_value());
    EXPECT_EQ(mover->sheet(), std::optional<AppSheet>(AppSheet::activity));
    EXPECT_FALSE(mover->isOperating());
    ASSERT_FALSE(mover->receipts().empty());
    // Kept as a copy, because the list changes with the undo below and the id is needed there. The
    // newest receipt stands first.
    const OperationReceipt moved = mover->receipts().front();
    EXPECT_EQ(moved.status, OperationStatus::partial);
    // One record for each file that really moved: the two missing sources teach the memory
    // nothing.
    EXPECT_EQ(learned.size(), 3u);
    // Counts the clipboard URLs that now point into the destination. The cut had five URLs; those
    // of the three moved files were rewritten to their new places.
    int onDestination = 0;
    for (const QUrl& url : pasteboard->urls)
        onDestination += url.toLocalFile().startsWith(temp.file(QStringLiteral("right/"))) ? 1 : 0;
    EXPECT_EQ(onDestination, 3);
    // The cut is used up, so a later paste does not try to move the same files again.
    EXPECT_FALSE(context->clipboard->pendingMove().has_value());

    // Undo with an unknown id changes nothing and says so; by id puts the files back.
    mover->undo(QUuid::createUuid());
    ASSERT_TRUE(waitFor([&] { return mover->errorMessage().has_value(); }));
    EXPECT_EQ(*mover->errorMessage(), QStringLiteral("This operation's recovery receipt is unavailable."));
    EXPECT_TRUE(QFile::exists(temp.file(QStringLiteral("right/f0.txt"))));
    mover->undo(moved.id);
    ASSERT_TRUE(waitFor([&] { return QFile::exists(temp.file(QStringLiteral("left/f0.txt"))); }, 20s));
    // The file is back before the undo is recorded, so this also waits for the receipt to change
    // state and for the window to stop operating.
    ASSERT_TRUE(waitFor([&] { return !mover->isOperating() && mover->receipts().front().status == OperationStatus::undone; }));
    EXPECT_FALSE(QFile::exists(temp.file(QStringLiteral("right/f0.txt"))));
    settle(*window);
    settle(*mover);
}

// The last argument of plan asks for a review: with true the finished plan waits in reviewPlan,
// with false it runs as soon as it is made. Planning takes time in both cases, so each call is
// followed by a wait.
TEST_F(FlowTest, ReviewRoutingValidationAndImmediateRuns)
{
    const QUrl base = folder(QStringLiteral("v"));
    writeFile(temp.file(QStringLiteral("v/a.txt")), "a");
    writeFile(temp.file(QStringLiteral("v/b.txt")), "b");
    auto window = model(base);

    // A plan waiting for review is cleared by one that runs at once.
    window->plan(OperationKind::duplicate, {temp.url(QStringLiteral("v/a.txt"))}, std::nullopt, std::nullopt, {}, true);
    ASSERT_TRUE(waitFor([&] { return window->reviewPlan().has_value(); }));
    window->plan(OperationKind::duplicate, {temp.url(QStringLiteral("v/b.txt"))}, std::nullopt, std::nullopt, {}, false);
    // One receipt in the engine's history: the plan for b.txt ran, and the one for a.txt was
    // dropped with its review.
    ASSERT_TRUE(waitFor([&] { return !window->reviewPlan().has_value() && !window->isOperating() && history().size() == 1; }));

    // A throwing validation closes the review and runs nothing.
    window->plan(OperationKind::duplicate, {temp.url(QStringLiteral("v/a.txt"))}, std::nullopt, std::nullopt, {}, true);
    ASSERT_TRUE(waitFor([&] { return window->reviewPlan().has_value(); }));
    // The commit asks this before it runs anything. The refusal comes as a finished future that
    // holds an error, and the text of that error becomes the window's message.
    window->reviewValidation = [] {
        return QtFuture::makeReadyFuture(Status(Error::invalid(QStringLiteral("These files changed since the review."))));
    };
    QFuture<void> committed = window->commitReview(*window->reviewPlan());
    ASSERT_TRUE(waitFor([&] { return committed.isFinished(); }));
    EXPECT_FALSE(window->reviewPlan().has_value());
    EXPECT_EQ(window->errorMessage(), std::optional<QString>(QStringLiteral("These files changed since the review.")));
    // Still the single receipt from the first step, so the refused commit never reached the
    // engine.
    EXPECT_EQ(history().size(), 1u);

    // With a router, the review goes to it and this window's stays empty.
    std::vector<FileCommand> routed;
    window->commandRouter = [&](const FileCommand& command) { routed.push_back(command); };
    // A plain text file is not an archive, so this plan is refused with an error. The duplicate
    // after it is the plan expected at the router.
    window->plan(OperationKind::extractZIP, {temp.url(QStringLiteral("v/a.txt"))}, base, std::nullopt, {}, true);
    window->plan(OperationKind::duplicate, {temp.url(QStringLiteral("v/a.txt"))}, std::nullopt, std::nullopt, {}, true);
    // Both plans are made on workers and may end in either order: wait for the archive's
    // refusal too, so it cannot land on the refused plan below.
    ASSERT_TRUE(waitFor([&] { return !routed.empty() && window->errorMessage() != std::optional<QString>(QStringLiteral("These files changed since the review.")); }));
    EXPECT_EQ(routed.back().kind, FileCommand::Kind::reviewOperation);
    ASSERT_TRUE(routed.back().plan);
    EXPECT_EQ(routed.back().plan->kind, OperationKind::duplicate);
    EXPECT_FALSE(window->reviewPlan().has_value());
    // Takes the router away again, so that the refused plan below is judged by what this window
    // itself does.
    window->commandRouter = nullptr;

    // A refused plan: the engine's text, no review, no receipt.
    window->setErrorMessage(std::nullopt);
    window->plan(OperationKind::copy, {}, base, std::nullopt, {}, false);
    // The old message was cleared just before, so a text found here can only be the answer to the
    // plan without sources.
    ASSERT_TRUE(waitFor([&] { return window->errorMessage().has_value(); }));
    EXPECT_EQ(*window->errorMessage(), QStringLiteral("Select at least one file."));
    EXPECT_FALSE(window->reviewPlan().has_value());
    settle(*window);
}

// Copying or cutting a large selection gathers its URLs off the main thread: a paste asked for
// at once waits for them, and of two copies the later one is what the clipboard holds, however
// the gatherings end.
TEST_F(FlowTest, APasteRightAfterCopyingALargeSelectionPastesIt)
{
    auto scripted = std::make_shared<ScriptedGateway>();
    context->gateway = scripted;
    const QUrl big = folder(QStringLiteral("big"));
    // Large enough to be gathered off the main thread, as 1,200 is too, while 2 are gathered at
    // once. A changed limit has to stay between 2 and 1,200 for this test to cover both ways.
    constexpr int count = 1500;
    for (int i = 0; i < count; ++i)
        writeFile(temp.file(QStringLiteral("big/f%1.txt").arg(i)), "x");
    auto window = model(big);
    PaneModel* pane = window->tabs()[0].pane;
    ASSERT_TRUE(waitFor([&] { return listed(pane) && pane->displayedEntries().size() == size_t(count); }, 20s));
    // Selects by position in the displayed order. The range includes both ends, so 2 gives
    // positions 0 and 1, and how must be at least 1. Which files these are depends on the sort
    // order, so the checks below compare counts and not names.
    const auto selectFirst = [&](int how) {
        PositionSet positions(count);
        positions.selectRange(0, how - 1);
        pane->selectDisplayed(positions);
    };

    selectFirst(count);
    window->copySelection(false);
    // Called with no turn of the event loop after the copy, while the URLs are still being
    // gathered. A paste that read the clipboard right away would miss them.
    window->paste(false);
    ASSERT_TRUE(waitFor([&] { return scripted->plans.size() == 1; }));
    // The scripted gateway only notes the plans and the test never answers them, so no file is
    // copied or moved; what was asked for is all that counts.
    EXPECT_EQ(scripted->plans[0].kind, OperationKind::copy);
    EXPECT_EQ(scripted->plans[0].sources.size(), count);
    EXPECT_EQ(scripted->plans[0].destination, std::optional<QUrl>(big));
    EXPECT_EQ(window->status(), std::optional<QString>(QStringLiteral("Copied 1500 items")));

    // A copy of 1,200 and then a cut of 2 (gathered at once): the cut is on the clipboard and
    // the paste after both moves those 2.
    selectFirst(1200);
    window->copySelection(false);
    selectFirst(2);
    window->copySelection(true);
    window->paste(false);
    ASSERT_TRUE(waitFor([&] { return scripted->plans.size() == 2; }));
    // Leaves time for the slower gathering of 1,200 to end. If it were still taken, it would show
    // as a third plan or as a changed clipboard in the checks that follow.
    spin(100ms);
    EXPECT_EQ(scripted->plans.size(), 2u);
    EXPECT_EQ(scripted->plans[1].kind, OperationKind::move);
    EXPECT_EQ(scripted->plans[1].sources.size(), 2);
    const DoziFileClipboard::Contents held = context->clipboard->read();
    EXPECT_EQ(held.urls.size(), 2);
    EXPECT_TRUE(held.move);

    // Copied to the other pane the same way.
    const QUrl other = folder(QStringLiteral("other"));
    window->toggleSplit();
    PaneModel* second = window->tabs()[0].second;
    second->navigate(other, true);
    ASSERT_TRUE(waitFor([&] { return listed(second); }));
    selectFirst(count);
    // No clipboard is involved here: the plan must wait for the gathered URLs, then name the
    // second pane's folder as its destination.
    window->transferToOtherPane(false);
    ASSERT_TRUE(waitFor([&] { return scripted->plans.size() == 3; }));
    EXPECT_EQ(scripted->plans[2].kind, OperationKind::copy);
    EXPECT_EQ(scripted->plans[2].sources.size(), count);
    EXPECT_EQ(scripted->plans[2].destination, std::optional<QUrl>(other));
    settle(*window);
}

// A workspace page holds references and not files. Pasting copied files there adds references,
// pasting cut ones is refused, and neither may touch the files or leave a receipt.
TEST_F(FlowTest, PasteOnAWorkspacePage)
{
    const QUrl base = folder(QStringLiteral("ws"));
    for (const char* name : {"a", "b", "c"})
        writeFile(temp.file(QStringLiteral("ws/") + QString::fromLatin1(name)), "x");
    // Works on the fixture's store and runs before the window is made, so the window finds the
    // workspace there and can open it by its index.
    WorkspaceRepository repository(*store);
    auto made = repository.create(QStringLiteral("Work"), {temp.url(QStringLiteral("ws/a"))}, QStringLiteral("teal"));
    ASSERT_TRUE(made.ok());
    auto window = model(base);
    settle(*window);
    window->openWorkspace(0);
    ASSERT_TRUE(window->selectedWorkspaceID().has_value());

    context->clipboard->write({temp.url(QStringLiteral("ws/a")), temp.url(QStringLiteral("ws/b")),
                               temp.url(QStringLiteral("ws/c"))},
                              true);
    window->paste(false); // the pending cut makes this a move: refused
    EXPECT_EQ(window->errorMessage(), std::optional<QString>(QStringLiteral(
                                          "A workspace contains references. Open a physical folder to move copied files.")));
    // The first of these is in the workspace already, so three pasted URLs leave three references
    // and not four.
    context->clipboard->write({temp.url(QStringLiteral("ws/a")), temp.url(QStringLiteral("ws/b")),
                               temp.url(QStringLiteral("ws/c"))},
                              false);
    window->paste(false);
    ASSERT_TRUE(waitFor([&] {
        return !window->workspaceList().empty() && window->workspaceList()[0].references.size() == 3;
    }));
    EXPECT_TRUE(QFile::exists(temp.file(QStringLiteral("ws/b"))));
    // Adding references is no file operation, so the engine has nothing in its history.
    EXPECT_EQ(history().size(), 0u);
    settle(*window);
}

TEST_F(FlowTest, RefreshReachesEveryTabsPanes)
{
    auto window = model(folder(QStringLiteral("rf")));
    window->addTab();
    window->toggleSplit();
    // The split was made on the tab just added, so this covers a single pane in a tab behind and
    // both panes of the one in front.
    std::vector<PaneModel*> panes{window->tabs()[0].pane, window->tabs()[1].pane, window->tabs()[1].second};
    for (PaneModel* pane : panes)
        ASSERT_TRUE(waitFor([&] { return listed(pane); }));
    std::vector<quint64> before;
    for (PaneModel* pane : panes)
        before.push_back(pane->requestGeneration());
    // Read after all three panes have listed, since a first load still on its way could raise the
    // numbers by itself.
    const quint64 revision = window->fileSnapshotRevision();
    window->refresh();
    EXPECT_EQ(window->fileSnapshotRevision(), revision + 1);
    // Exactly one more request for each pane: none is left out, and none is loaded twice.
    for (size_t i = 0; i < panes.size(); ++i)
        EXPECT_EQ(panes[i]->requestGeneration(), before[i] + 1);
    settle(*window);
}

// The blocks each have their own board and clipboard, so a cut in one cannot reach the next. The
// flag passed to write marks the list as a cut, and that mark holds only as long as the board
// still carries the list it was set for.
TEST(DoziFileClipboard, RulesOnAFakePasteboard)
{
    const QUrl a = QUrl::fromLocalFile(QStringLiteral("/files/a"));
    const QUrl b = QUrl::fromLocalFile(QStringLiteral("/files/b"));
    const QUrl c = QUrl::fromLocalFile(QStringLiteral("/files/c"));
    const QUrl web(QStringLiteral("https://example.invalid/x"));
    {
        auto board = std::make_shared<FakePasteboard>();
        DoziFileClipboard clipboard(board);
        // The refused write after this one must change nothing: the first cut stays on the board
        // and stays pending.
        ASSERT_TRUE(clipboard.write({a}, true));
        EXPECT_FALSE(clipboard.write({web}, true)) << "a cut with no file URL";
        EXPECT_TRUE(clipboard.pendingMove().has_value());
        EXPECT_TRUE(clipboard.read().move);
    }
    {
        auto board = std::make_shared<FakePasteboard>();
        DoziFileClipboard clipboard(board);
        ASSERT_TRUE(clipboard.write({a, b}, true));
        board->otherProgramWritesText(QStringLiteral("hello"));
        const DoziFileClipboard::Contents read = clipboard.read();
        EXPECT_TRUE(read.urls.isEmpty()) << "another program copied text";
        EXPECT_FALSE(read.move);
        EXPECT_FALSE(clipboard.pendingMove().has_value());
    }
    {
        auto board = std::make_shared<FakePasteboard>();
        DoziFileClipboard clipboard(board);
        ASSERT_TRUE(clipboard.write({a, b}, true));
        // A new write replaces the mark along with the list. Had the old mark survived, pasting
        // the copied file would move it.
        ASSERT_TRUE(clipboard.write({a}, false));
        EXPECT_FALSE(clipboard.read().move) << "cut two, then copy one";
    }
    {
        auto board = std::make_shared<FakePasteboard>();
        DoziFileClipboard clipboard(board);
        ASSERT_TRUE(clipboard.write({a, b, c}, true));
        const QUrl movedA = QUrl::fromLocalFile(QStringLiteral("/there/a"));
        const QUrl movedC = QUrl::fromLocalFile(QStringLiteral("/there/c"));
        // Takes pairs of old path and new URL. The URLs of moved files are replaced where they
        // stand and b keeps its place in the middle; the mark goes although b has not moved.
        clipboard.completedMove({{QStringLiteral("/files/a"), movedA}, {QStringLiteral("/files/c"), movedC}});
        EXPECT_EQ(board->urls, (QList<QUrl>{movedA, b, movedC})) << "cut three, move two";
        EXPECT_FALSE(clipboard.read().move);
    }
    {
        auto board = std::make_shared<FakePasteboard>();
        DoziFileClipboard clipboard(board);
        ASSERT_TRUE(clipboard.write({a, b}, true));
        // Reading does not use up the cut; only a finished move or a different list does.
        EXPECT_TRUE(clipboard.read().move);
        EXPECT_TRUE(clipboard.read().move) << "pasted twice before any move";
    }
    {
        // A clipboard manager serves the same list again: the cut holds, and a move updates it.
        auto board = std::make_shared<FakePasteboard>();
        DoziFileClipboard clipboard(board);
        ASSERT_TRUE(clipboard.write({a, b}, true));
        // Written to the board directly, past the clipboard object, as another program would do
        // it.
        ASSERT_TRUE(board->writeUrls({a, b}));
        EXPECT_TRUE(clipboard.read().move);
        const QUrl movedA = QUrl::fromLocalFile(QStringLiteral("/there/a"));
        clipboard.completedMove({{QStringLiteral("/files/a"), movedA}});
        EXPECT_EQ(board->urls, (QList<QUrl>{movedA, b}));
        // Another list (even one of the same length) drops the cut.
        ASSERT_TRUE(clipboard.write({a, b}, true));
        // The same two URLs in the other order count as another list, so the comparison goes by
        // order and not only by content.
        ASSERT_TRUE(board->writeUrls({b, a}));
        EXPECT_FALSE(clipboard.read().move);
        EXPECT_FALSE(clipboard.pendingMove().has_value());
    }
}

} // namespace
} // namespace dozi::test
