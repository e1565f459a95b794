// The Folder Checkpoints tool's state on the real checkpoint service over the fixture's
// SQLite store and real folders; the service calls are held and released by the test, so
// every late answer meets a state that moved on.
#include "AppModelFixture.h"
#include "CreativeStateSupport.h"

#include "creative/FolderCheckpointService.h"
#include "state/tools/FolderCheckpointsState.h"

#include <QDir>
#include <QFile>

namespace dozi::test {
namespace {

using Work = FolderCheckpointsState::Work;

struct HeldCheckpoints {
    explicit HeldCheckpoints(SQLiteStore& store) : service(store) {}

    FolderCheckpointsState::Calls calls()
    {
        FolderCheckpointsState::Calls made;
        made.list = [this](const QUrl& folder) {
            listed.push_back(folder);
            return hold<Result<std::vector<FolderCheckpoint>>>(lists, [this, folder] { return service.list(folder); });
        };
        made.capture = [this](const QUrl& folder, const QString& name, const CheckpointLimits& limits,
                              const CancellationFlag& cancellation) {
            limitsSeen.push_back(limits);
            namesSeen.push_back(name);
            return hold<Result<FolderCheckpoint>>(captures, [this, folder, name, limits, cancellation] {
                return service.capture(folder, name, limits, cancellation);
            });
        };
        made.damaged = [this](const QUrl& folder) { return QtFuture::makeReadyFuture(service.damagedRecords(folder)); };
        made.compare = [this](const FolderCheckpoint& checkpoint, const CancellationFlag& cancellation) {
            return hold<Result<CheckpointComparison>>(compares, [this, checkpoint, cancellation] {
                return service.compare(checkpoint, cancellation);
            });
        };
        return made;
    }

    FolderCheckpointService service;
    std::deque<HeldCall<Result<std::vector<FolderCheckpoint>>>> lists;
    std::deque<HeldCall<Result<FolderCheckpoint>>> captures;
    std::deque<HeldCall<Result<CheckpointComparison>>> compares;
    std::vector<QUrl> listed;
    std::vector<CheckpointLimits> limitsSeen;
    std::vector<QString> namesSeen;
};

struct CheckpointsStateTest : AppModelFixture {
    CheckpointsStateTest() : held(*store)
    {
        makeDir(temp.file(QStringLiteral("work")));
        for (const char* name : {"a.txt", "b.txt", "c.txt"})
            writeFile(temp.file(QStringLiteral("work/") + QString::fromLatin1(name)), name);
        makeDir(temp.file(QStringLiteral("other")));
        writeFile(temp.file(QStringLiteral("other/x.txt")), "x");
        app = model(temp.url(QStringLiteral("work")));
        settle(*app);
        state = std::make_unique<FolderCheckpointsState>(app.get(), held.calls());
    }

    // Releases the oldest held call of a kind and lets its answer arrive.
    template <typename T>
    void release(std::deque<HeldCall<T>>& calls)
    {
        ASSERT_FALSE(calls.empty());
        HeldCall<T> call = calls.front();
        calls.pop_front();
        call.release();
        spin(std::chrono::milliseconds(30));
    }
    template <typename T>
    void fail(std::deque<HeldCall<T>>& calls, const QString& text)
    {
        ASSERT_FALSE(calls.empty());
        HeldCall<T> call = calls.front();
        calls.pop_front();
        call.fail(Error::persistence(text));
        spin(std::chrono::milliseconds(30));
    }

    // A saved checkpoint of the work folder, straight from the service.
    FolderCheckpoint saved(const QString& name)
    {
        Result<FolderCheckpoint> made =
            held.service.capture(temp.url(QStringLiteral("work")), name, FolderCheckpointsState::captureLimits());
        EXPECT_TRUE(made.ok());
        return made.value();
    }

    void appearWithList()
    {
        state->appear();
        release(held.lists);
    }

    // Captures "Before handoff" through the state, with its reload.
    void captureThroughState()
    {
        state->capture();
        release(held.captures);
        release(held.lists);
    }

    HeldCheckpoints held;
    std::unique_ptr<AppModel> app;
    std::unique_ptr<FolderCheckpointsState> state;
};

TEST(CheckpointCompletion, EveryRowOfTheTableAgainstEveryDisturbance)
{
    using W = FolderCheckpointsState::Witness;
    struct Row {
        Work work;
        bool succeeded;
        // Applied with no disturbance, cancelled, renewed generation, other folder, other selection.
        bool clean, cancelled, renewed, folder, selection;
    };
    const Row rows[] = {
        {Work::load, true, true, false, false, false, true},
        {Work::load, false, true, true, false, true, true},
        {Work::capture, true, true, false, false, false, true},
        {Work::capture, false, true, false, false, true, true},
        {Work::compare, true, true, false, false, false, false},
        {Work::compare, false, true, false, false, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << int(row.work) << (row.succeeded ? " success" : " failure"));
        EXPECT_EQ(FolderCheckpointsState::applies(row.work, row.succeeded, W{}), row.clean);
        EXPECT_EQ(FolderCheckpointsState::applies(row.work, row.succeeded, W{true, false, false, false}), row.cancelled);
        EXPECT_EQ(FolderCheckpointsState::applies(row.work, row.succeeded, W{false, true, false, false}), row.renewed);
        EXPECT_EQ(FolderCheckpointsState::applies(row.work, row.succeeded, W{false, false, true, false}), row.folder);
        EXPECT_EQ(FolderCheckpointsState::applies(row.work, row.succeeded, W{false, false, false, true}), row.selection);
    }
}

TEST_F(CheckpointsStateTest, StartsOnThePaneFolderAndSelectsTheNewestSaved)
{
    EXPECT_EQ(state->root(), temp.url(QStringLiteral("work")));
    EXPECT_EQ(state->name(), QStringLiteral("Before handoff"));
    saved(QStringLiteral("older"));
    spin(std::chrono::milliseconds(5));
    const FolderCheckpoint newer = saved(QStringLiteral("newer"));
    appearWithList();
    ASSERT_EQ(state->checkpoints().size(), 2u);
    EXPECT_EQ(state->selectedID(), std::optional<QUuid>(state->checkpoints().front().id));
    EXPECT_EQ(state->selectedCheckpoint()->id, state->checkpoints().front().id);
    EXPECT_FALSE(state->comparison());
}

// The removal's confirmation names every record it would remove, this folder's and those
// whose folder cannot be read (listed in every folder); another folder's record is not among them.
TEST_F(CheckpointsStateTest, RemovingDamagedRecordsNamesEachOneFirst)
{
    const QString prefix = FolderCheckpoint::recordPrefix();
    const QByteArray work = urlRecordText(temp.url(QStringLiteral("work"))).toUtf8();
    const QByteArray other = urlRecordText(temp.url(QStringLiteral("other"))).toUtf8();
    ASSERT_TRUE(store->saveBytes(R"({"name":"Before edit","root":")" + work + R"("})", prefix + "mine").ok());
    ASSERT_TRUE(store->saveBytes(R"({"name":"Theirs","root":")" + other + R"("})", prefix + "theirs").ok());
    ASSERT_TRUE(store->saveBytes("{\"name\": \"cut", prefix + "cut").ok());
    appearWithList();
    ASSERT_TRUE(waitFor([&] { return state->damagedKeys().size() == 2; }));
    EXPECT_EQ(state->damagedKeys(), (QStringList{prefix + "cut", prefix + "mine"}));
    const QString text = state->removalText();
    EXPECT_TRUE(text.contains(QStringLiteral("• Record cut, whose folder cannot be read"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("• “Before edit” of this folder"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("Theirs"))) << text.toStdString();
}

TEST_F(CheckpointsStateTest, CaptureReloadsSelectsTheNewCheckpointAndKeepsTheName)
{
    appearWithList();
    EXPECT_TRUE(state->checkpoints().empty());
    EXPECT_FALSE(state->canCompare());
    state->capture();
    EXPECT_TRUE(state->working());
    EXPECT_FALSE(state->canCapture());
    EXPECT_FALSE(state->canChoose());
    ASSERT_EQ(held.limitsSeen.size(), 1u);
    EXPECT_EQ(held.limitsSeen[0], CheckpointLimits(5000, 33554432, 536870912, 20));
    release(held.captures);
    // The reload runs first: still working until it is back.
    EXPECT_TRUE(state->working());
    release(held.lists);
    ASSERT_EQ(state->checkpoints().size(), 1u);
    EXPECT_EQ(state->selectedID(), std::optional<QUuid>(state->checkpoints().front().id));
    EXPECT_EQ(state->checkpoints().front().name, QStringLiteral("Before handoff"));
    EXPECT_FALSE(state->working());
    EXPECT_EQ(state->name(), QStringLiteral("Before handoff"));
    EXPECT_EQ(FolderCheckpointsState::recordedLine(state->checkpoints().front()).left(21),
              QStringLiteral("3 files recorded · 15"));
}

TEST_F(CheckpointsStateTest, NameRulesForCapture)
{
    appearWithList();
    for (const QString& blank : {QString(), QStringLiteral("   "), QStringLiteral(" \n\t ")}) {
        state->setName(blank);
        EXPECT_FALSE(state->canCapture()) << blank.toStdString();
        state->capture();
        EXPECT_FALSE(state->working());
    }
    state->setName(QStringLiteral("  Spaced  "));
    EXPECT_TRUE(state->canCapture());
    captureThroughState();
    ASSERT_EQ(held.namesSeen.size(), 1u);
    EXPECT_EQ(held.namesSeen[0], QStringLiteral("  Spaced  "));
    EXPECT_EQ(state->checkpoints().front().name, QStringLiteral("  Spaced  "));
}

TEST_F(CheckpointsStateTest, StopDuringCaptureIgnoresTheLateResult)
{
    saved(QStringLiteral("kept"));
    appearWithList();
    const std::optional<QUuid> before = state->selectedID();
    const QUuid generation = state->generation();
    state->capture();
    state->stop();
    EXPECT_FALSE(state->working());
    EXPECT_NE(state->generation(), generation);
    release(held.captures);
    // No reload, and the selection stays.
    EXPECT_TRUE(held.lists.empty());
    EXPECT_EQ(held.listed.size(), 1u);
    EXPECT_EQ(state->selectedID(), before);
    EXPECT_EQ(state->checkpoints().size(), 1u);
    EXPECT_FALSE(state->working());
    EXPECT_FALSE(state->error());
}

TEST_F(CheckpointsStateTest, LateFailuresOfStoppedWorkShowNothing)
{
    appearWithList();
    state->capture();
    state->stop();
    fail(held.captures, QStringLiteral("capture broke"));
    EXPECT_FALSE(state->error());

    captureThroughState();
    state->compare();
    state->stop();
    fail(held.compares, QStringLiteral("compare broke"));
    EXPECT_FALSE(state->error());
    EXPECT_FALSE(state->working());
}

TEST_F(CheckpointsStateTest, ServiceErrorsShowUnchangedAndGiveTheControlsBack)
{
    appearWithList();
    // A capture of a folder that has gone: the service's own words.
    QDir(temp.file(QStringLiteral("work"))).removeRecursively();
    state->capture();
    release(held.captures);
    ASSERT_TRUE(state->error());
    EXPECT_FALSE(state->error()->isEmpty());
    EXPECT_FALSE(state->working());
    EXPECT_TRUE(state->canCapture());
    // A failed listing shows while the generation is the same, even after a success.
    state->appear();
    fail(held.lists, QStringLiteral("The list could not be read."));
    EXPECT_EQ(state->error(), std::optional<QString>(QStringLiteral("The list could not be read.")));
}

TEST_F(CheckpointsStateTest, CompareShowsTheChangesAndKeepsTheOldPanelUntilTheNewOne)
{
    appearWithList();
    captureThroughState();
    writeFile(temp.file(QStringLiteral("work/a.txt")), "A.txt");
    QFile::remove(temp.file(QStringLiteral("work/b.txt")));
    writeFile(temp.file(QStringLiteral("work/d.txt")), "d");
    state->compare();
    EXPECT_TRUE(state->working());
    release(held.compares);
    ASSERT_TRUE(state->comparison());
    EXPECT_FALSE(state->working());
    const CheckpointComparison first = *state->comparison();
    EXPECT_EQ(FolderCheckpointsState::count(first, CheckpointChangeKind::added), 1);
    EXPECT_EQ(FolderCheckpointsState::count(first, CheckpointChangeKind::removed), 1);
    EXPECT_EQ(FolderCheckpointsState::count(first, CheckpointChangeKind::modified), 1);
    EXPECT_EQ(FolderCheckpointsState::count(first, CheckpointChangeKind::unverified), 0);

    // Again: the old panel stays while it runs, and Stop keeps it.
    state->compare();
    EXPECT_TRUE(state->comparison());
    state->stop();
    EXPECT_TRUE(state->comparison());
    release(held.compares);
    EXPECT_EQ(state->comparison()->current.id, first.current.id);

    state->compare();
    QFile::remove(temp.file(QStringLiteral("work/c.txt")));
    release(held.compares);
    EXPECT_EQ(FolderCheckpointsState::count(*state->comparison(), CheckpointChangeKind::removed), 2);
}

TEST_F(CheckpointsStateTest, ASelectionChangeClearsTheComparisonAndDropsALateOne)
{
    appearWithList();
    captureThroughState();
    const QUuid first = *state->selectedID();
    state->setName(QStringLiteral("Second"));
    captureThroughState();
    state->compare();
    release(held.compares);
    ASSERT_TRUE(state->comparison());
    state->setSelectedID(first);
    EXPECT_FALSE(state->comparison());
    // A comparison of the checkpoint picked before is not shown for another.
    const QUuid second = state->checkpoints().front().id;
    state->setSelectedID(second);
    state->compare();
    state->setSelectedID(first);
    release(held.compares);
    EXPECT_FALSE(state->comparison());
}

TEST_F(CheckpointsStateTest, AFolderChosenDuringAListingIgnoresTheOldListing)
{
    saved(QStringLiteral("in work"));
    state->appear();
    state->chooseFolder(temp.url(QStringLiteral("other")));
    EXPECT_EQ(state->root(), temp.url(QStringLiteral("other")));
    EXPECT_TRUE(state->checkpoints().empty());
    ASSERT_EQ(held.lists.size(), 2u);
    release(held.lists);  // the old folder's listing
    EXPECT_TRUE(state->checkpoints().empty());
    EXPECT_FALSE(state->selectedID());
    release(held.lists);
    EXPECT_TRUE(state->checkpoints().empty());
    // The same folder again lists it again.
    state->chooseFolder(temp.url(QStringLiteral("work")));
    release(held.lists);
    EXPECT_EQ(state->checkpoints().size(), 1u);
}

TEST_F(CheckpointsStateTest, ChoosingDuringACaptureDropsItsResult)
{
    appearWithList();
    state->capture();
    state->chooseFolder(temp.url(QStringLiteral("other")));
    release(held.lists);
    release(held.captures);
    EXPECT_TRUE(state->checkpoints().empty());
    EXPECT_FALSE(state->selectedID());
    // A choice does not end the work: Stop does.
    EXPECT_TRUE(state->working());
    state->stop();
    EXPECT_FALSE(state->working());
}

TEST_F(CheckpointsStateTest, DoneAndDisappearanceDisownWork)
{
    appearWithList();
    app->setSheet(AppSheet::creativeTools);
    state->capture();
    state->done();
    EXPECT_FALSE(app->sheet());
    release(held.captures);
    EXPECT_TRUE(held.lists.empty());
    EXPECT_TRUE(state->checkpoints().empty());

    state->compare();  // nothing is selected: nothing starts
    EXPECT_TRUE(held.compares.empty());
    state->appear();
    state->disappear();
    release(held.lists);
    EXPECT_TRUE(state->checkpoints().empty());
}

TEST(CheckpointTexts, OmissionTitlesAndSummary)
{
    FolderCheckpoint checkpoint;
    EXPECT_FALSE(FolderCheckpointsState::omissionTitle(checkpoint, QStringLiteral("Capture coverage")));
    checkpoint.omissions = {{QStringLiteral("a"), QStringLiteral("r")},
                            {QStringLiteral("b"), QStringLiteral("r")},
                            {QStringLiteral("."), QStringLiteral("r")}};
    EXPECT_EQ(FolderCheckpointsState::omissionTitle(checkpoint, QStringLiteral("Capture coverage")),
              std::optional<QString>(QStringLiteral("Capture coverage: 3 exclusions or limits")));

    CheckpointComparison comparison;
    comparison.verifiedUnchangedCount = 4;
    EXPECT_EQ(FolderCheckpointsState::summaryLine(comparison),
              QStringLiteral("4 files have matching content hashes. All enumerated files were hashed within the "
                             "selected limits."));
    comparison.current.omissions = {{QStringLiteral("x"), QStringLiteral("r")}};
    EXPECT_EQ(FolderCheckpointsState::summaryLine(comparison),
              QStringLiteral("4 files have matching content hashes. Partial coverage: inspect exclusions below."));
    comparison.current.omissions.clear();
    comparison.checkpoint.omissions = {{QStringLiteral("x"), QStringLiteral("r")}};
    EXPECT_TRUE(FolderCheckpointsState::summaryLine(comparison).endsWith(QStringLiteral("inspect exclusions below.")));

    EXPECT_EQ(FolderCheckpointsState::kindTitle(CheckpointChangeKind::unverified), QStringLiteral("Unverified"));
}

} // namespace
} // namespace dozi::test
