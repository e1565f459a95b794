/*
 * Exercises `OperationPerformer::perform` on real files, with changes and stop requests placed at
 * exact steps. A typical test lets the fixture's `planned` build a plan, disturbs the disk or
 * installs a hook, passes the plan to `perform` and takes the outcome apart with `performed` or
 * `failure`. Hooks come in two forms: the staging observer handed to `perform`, and fingerprint
 * observers installed for a scope. A plan has to be made after its files reach their intended
 * state, because a source that differs from its planned fingerprint stops the item.
 */
#include "execution/OperationPerformer.h"

#include "Fixtures.h"
#include "common/FileUrl.h"
#include "execution/OperationPlanner.h"
#include "execution/PathKeys.h"
#include "listing/FileTagMetadata.h"
#include "operations/OperationFiles.h"
#include "platform/SystemTrashProvider.h"
#include "platform/TrashLocations.h"
#include "platform/UniqueFd.h"
#include "support/TempDir.h"

#include <QDir>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <functional>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

using namespace dozi;
using namespace dozi::test;

namespace {

using Case = Error::FileOperationCase;

// The trash failing where a real one fails only by chance (a full or foreign file system).
class FailingTrash : public OperationTrashProvider {
public:
    // The fixed errno and the path let a test compare the complete error text, "Permission denied"
    // included.
    Result<QUrl> trash(const QUrl& url) override { return Error::posix(EACCES, urlPath(url)); }
};

// Sets the token when the fingerprint walk first reaches `path`: the only way to stop an
// item between two of its steps without a timing guess.
class CallAt : public OperationFiles::Observer {
public:
    CallAt(QString path, std::function<void()> action) : path_(std::move(path)), action_(std::move(action)) {}
    void inspected(const QByteArray& path) override
    {
        // `done_` is set before the action runs, so later visits to the path, even ones the action
        // itself causes, do nothing.
        if (!done_ && QString::fromUtf8(path) == path_) {
            done_ = true;
            action_();
        }
    }

private:
    QString path_;
    std::function<void()> action_;
    bool done_ = false;
};

// Each test gets its own folder, trash provider and token. The token is shared by the `perform`
// calls of one test and nothing here resets it, so a test with several cases puts the cancelling
// one last.
class OperationPerformerTest : public ::testing::Test {
protected:
    // Content, mode and modification time are all pinned, so that a test can rebuild an equal file
    // or move the time by a single nanosecond. `RevalidationRaces` also calls this again for each
    // row.
    void SetUp() override
    {
        makeDir(dir.file("dest"));
        writeFile(dir.file("a.txt"), "alpha");
        ASSERT_EQ(::chmod(dir.file("a.txt").toUtf8().constData(), 0644), 0);
        setTimes(dir.file("a.txt"), 1600000000, 123456789);
    }

    // Names starting with "/" are taken as they are and others are resolved inside `dir`, which
    // lets a test point at a second file system. The policy is always `keepBoth`: a name that is
    // already taken at planning time leads to a new name, not to a failure.
    FileOperationPlan planned(OperationKind kind, const QStringList& sources, const std::optional<QString>& destination,
                              const std::optional<QString>& newName = std::nullopt, const QStringList& tags = {})
    {
        QList<QUrl> urls;
        for (const QString& s : sources)
            urls.append(fileUrl(s.startsWith('/') ? s : dir.file(s)));
        std::optional<QUrl> folder;
        if (destination)
            folder = fileUrl(destination->startsWith('/') ? *destination : dir.file(*destination));
        Result<FileOperationPlan> plan =
            OperationPlanner::plan(QUuid::createUuid(), kind, urls, folder, newName, CollisionPolicy::keepBoth, tags);
        // The error may only be read when there is one, hence the condition inside the message. A
        // failed plan marks the test as failed and comes back empty.
        EXPECT_TRUE(plan.ok()) << (plan.ok() ? "" : plan.error().text().toStdString());
        return plan.ok() ? *plan : FileOperationPlan();
    }

    // Runs the first item of the plan only. The nested optional has three states: left out, the
    // staging location is derived as usual; set to a URL, that URL is used; set to an empty
    // `std::optional<QUrl>()`, the item runs without any staging location.
    OperationItemOutcome perform(const FileOperationPlan& plan, const OperationPerformer::StagingObserver& observer = {},
                                 std::optional<std::optional<QUrl>> stagingOverride = std::nullopt)
    {
        const FileOperationItem& item = plan.items.at(0);
        const std::optional<QUrl> staging =
            stagingOverride ? *stagingOverride : OperationPerformer::stagingLocation(plan.id, item);
        return OperationPerformer::perform(plan.kind, item, staging, plan.tags, *trash, token, observer);
    }

    // Usable only for items that have a staging location, because the optional is dereferenced
    // unchecked. A tags item, for one, has none.
    static QString stagingPath(const FileOperationPlan& plan)
    {
        return urlPath(*OperationPerformer::stagingLocation(plan.id, plan.items.at(0)));
    }

    // Returns a reference into `outcome`. A caller that passes a temporary must copy the result,
    // as in `const OperationItemPerformed done = performed(perform(plan))`, or finish with it in
    // the same expression.
    static const OperationItemPerformed& performed(const OperationItemOutcome& outcome)
    {
        // Static, so that the reference stays valid when the outcome is a failure; the test then
        // goes on with empty values and is marked as failed.
        static const OperationItemPerformed none;
        const auto* done = std::get_if<OperationItemPerformed>(&outcome);
        const auto* failure = std::get_if<OperationItemFailure>(&outcome);
        EXPECT_TRUE(done) << (failure ? failure->error.text().toStdString() : "");
        return done ? *done : none;
    }

    // The counterpart of `performed`, with the same lifetime rule: bind the result to a reference
    // only if `outcome` is a named variable that outlives it.
    static const OperationItemFailure& failure(const OperationItemOutcome& outcome)
    {
        static const OperationItemFailure none{Error(), std::nullopt, false};
        const auto* failed = std::get_if<OperationItemFailure>(&outcome);
        EXPECT_TRUE(failed) << "the item was expected to fail";
        return failed ? *failed : none;
    }

    // For items stopped before anything visible changed. The failure then carries no `outcome`,
    // which is what separates it from the failures checked by `expectMutationFailure`.
    static void expectPlainFailure(const OperationItemOutcome& outcome, Case expectedCase, const QString& text)
    {
        const OperationItemFailure& f = failure(outcome);
        EXPECT_TRUE(f.error.isFileOperation(expectedCase)) << f.error.text().toStdString();
        EXPECT_EQ(f.error.text(), text);
        EXPECT_FALSE(f.outcome) << "nothing visible changed";
        EXPECT_FALSE(f.retainedAfterCancel);
    }

    // For items that failed after their result was published. The error carries the performer's
    // own domain, and `outcome` is set so the caller can learn what now exists on disk.
    // `cancelled` tells a stop request from a real error.
    static void expectMutationFailure(const OperationItemOutcome& outcome, const QString& text, bool cancelled)
    {
        const OperationItemFailure& f = failure(outcome);
        EXPECT_EQ(f.error.domainName(), OperationPerformer::mutationFailureDomain);
        EXPECT_EQ(f.error.text(), text);
        EXPECT_TRUE(f.outcome);
        EXPECT_EQ(f.retainedAfterCancel, cancelled);
    }

    TempDir dir;
    // Held by pointer to the interface so that a test can swap in `FailingTrash` and put the real
    // provider back.
    std::unique_ptr<OperationTrashProvider> trash = std::make_unique<SystemTrashProvider>();
    OperationCancellationToken token;
};

// Anything that changed between the preview and the run stops the item before anything is
// written, and leaves every item where it was.
TEST_F(OperationPerformerTest, RevalidationRaces)
{
    // `race` runs between planning and performing. It receives the plan because one row needs the
    // staging path, which depends on the plan's id.
    struct Row {
        const char* what;
        std::function<void(const FileOperationPlan&)> race;
        Case expectedCase;
        QString text;
    };
    const QString changed = QStringLiteral("a.txt changed since the preview. Create a new preview.");
    const std::vector<Row> rows = {
        {"content", [&](const FileOperationPlan&) { writeFile(dir.file("a.txt"), "omega"); }, Case::changed, changed},
        {"touched", [&](const FileOperationPlan&) { setTimes(dir.file("a.txt"), 1600000000, 123456790); }, Case::changed,
         changed},
        {"retagged",
         [&](const FileOperationPlan&) { ASSERT_TRUE(FileTagMetadata::setNames(dir.url("a.txt"), {"Red"}).ok()); },
         Case::changed, changed},
        {"chmodded", [&](const FileOperationPlan&) { ::chmod(dir.file("a.txt").toUtf8().constData(), 0640); },
         Case::changed, changed},
        {"replaced by an equal file",
         [&](const FileOperationPlan&) {
             // The replacement has the same content, mode and modification time as the original.
             // What still tells them apart is that it is a different file, so a check of those
             // three values alone would let this row through.
             writeFile(dir.file("other"), "alpha");
             ::chmod(dir.file("other").toUtf8().constData(), 0644);
             setTimes(dir.file("other"), 1600000000, 123456789);
             ::rename(dir.file("other").toUtf8().constData(), dir.file("a.txt").toUtf8().constData());
         },
         Case::changed, changed},
        {"destination folder replaced",
         [&](const FileOperationPlan&) {
             ::rename(dir.file("dest").toUtf8().constData(), dir.file("old dest").toUtf8().constData());
             // A folder of the same name stands at the same path again, but it is not the one the
             // plan saw. Comparing paths would not notice.
             makeDir(dir.file("dest"));
         },
         Case::changed, "The destination folder changed since the preview."},
        {"item appeared at the destination", [&](const FileOperationPlan&) { writeFile(dir.file("dest/a.txt"), "theirs"); },
         Case::collision, "a.txt appeared after the preview. It was preserved; create a new preview."},
        {"dangling link appeared at the destination",
         [&](const FileOperationPlan&) { ::symlink("nowhere", dir.file("dest/a.txt").toUtf8().constData()); },
         Case::collision, "a.txt appeared after the preview. It was preserved; create a new preview."},
        {"occupied staging path", [&](const FileOperationPlan& p) { writeFile(stagingPath(p), "leftover"); },
         Case::collision, "An operation staging path is already occupied."},
    };
    for (OperationKind kind : {OperationKind::copy, OperationKind::move}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.what) + (kind == OperationKind::copy ? " (copy)" : " (move)"));
            // Rebuilds the starting state, since each race damages `a.txt` or `dest`. The fixture
            // does not override `TearDown`, so the work is done by emptying the folder and calling
            // `SetUp`.
            TearDown();
            removeTree(dir.path());
            makeDir(dir.path());
            SetUp();
            const FileOperationPlan plan = planned(kind, {"a.txt"}, "dest");
            const QString staging = stagingPath(plan);
            row.race(plan);
            // Taken after the race, so that the race's own changes belong to the baseline and
            // anything that differs afterwards was done by `perform`.
            const QMap<QString, QString> before = describeTree(dir.path());
            expectPlainFailure(perform(plan), row.expectedCase, row.text);
            EXPECT_EQ(describeTree(dir.path()), before) << "nothing moved, nothing was written";
            EXPECT_TRUE(QFileInfo::exists(dir.file("a.txt")));
            // In that one row the race itself put the file at the staging path, and it must still
            // be there. The tree comparison above covers it.
            if (QString(row.what) != "occupied staging path") {
                EXPECT_FALSE(QFileInfo::exists(staging));
            }
        }
    }
}

// The staging observer runs when the copy is complete but not yet published, which makes it the
// place to change the source, occupy the destination or request a stop. Each case removes what the
// one before left behind and makes a new plan.
TEST_F(OperationPerformerTest, RacesDuringCopying)
{
    // The source modified while it was being copied: the copy is not published, and the
    // staging copy, which is only a copy, is removed.
    FileOperationPlan plan = planned(OperationKind::copy, {"a.txt"}, "dest");
    OperationItemOutcome outcome =
        perform(plan, [&](const QUrl&) { writeFile(dir.file("a.txt"), "alpha and more"); });
    expectPlainFailure(outcome, Case::changed, "The source changed or the copy could not be verified. The original was preserved.");
    EXPECT_FALSE(QFileInfo::exists(stagingPath(plan)));
    EXPECT_FALSE(QFileInfo::exists(dir.file("dest/a.txt")));

    // The destination appearing while the copy was made: never replaced.
    writeFile(dir.file("a.txt"), "alpha");
    // The source was just rewritten, so the earlier plan's fingerprint no longer fits it. Reusing
    // that plan would fail with `changed` before the collision could be reached.
    plan = planned(OperationKind::copy, {"a.txt"}, "dest");
    outcome = perform(plan, [&](const QUrl&) { writeFile(dir.file("dest/a.txt"), "theirs"); });
    expectPlainFailure(outcome, Case::collision, "The destination appeared during copying. Both items were preserved.");
    EXPECT_FALSE(QFileInfo::exists(stagingPath(plan)));
    EXPECT_EQ(readFile(dir.file("dest/a.txt")), "theirs");
    // Frees the name for the next plan. With `keepBoth` the planner would otherwise pick another
    // destination, and the checks on `dest/a.txt` would look at the wrong file.
    ASSERT_EQ(::unlink(dir.file("dest/a.txt").toUtf8().constData()), 0);

    // A stop request during the copy: the copy finishes, the next checkpoint stops the item.
    plan = planned(OperationKind::copy, {"a.txt"}, "dest");
    // Reading the staging file here shows that the copy was already complete when the stop was
    // requested, so it is the checkpoint after the copy that ends the item.
    outcome = perform(plan, [&](const QUrl& staging) {
        EXPECT_EQ(readFile(urlPath(staging)), "alpha");
        token.cancel();
    });
    EXPECT_TRUE(failure(outcome).error.isCancelled());
    EXPECT_FALSE(QFileInfo::exists(stagingPath(plan)));
    EXPECT_FALSE(QFileInfo::exists(dir.file("dest/a.txt")));
}

// The source rewritten after the copy and before its verification, to the same size with its
// modification time put back: planning and the revalidation read it long after it was saved
// (its digest is remembered), yet the changed content is caught and nothing is published.
TEST_F(OperationPerformerTest, SourceRewrittenBetweenCopyAndVerification)
{
    const QString source = dir.file("a.txt");
    std::this_thread::sleep_for(std::chrono::milliseconds(60)); // the change time settles
    const FileOperationPlan plan = planned(OperationKind::copy, {"a.txt"}, "dest");
    const OperationItemOutcome outcome = perform(plan, [&](const QUrl& staging) {
        EXPECT_EQ(readFile(urlPath(staging)), "alpha");
        // Opened without `O_TRUNC` and overwritten in place: five bytes replace five bytes, so the
        // file keeps its inode and its size.
        const UniqueFd fd(::open(source.toUtf8().constData(), O_WRONLY | O_CLOEXEC));
        ASSERT_TRUE(fd);
        ASSERT_EQ(::pwrite(fd.get(), "omega", 5, 0), 5);
        // Puts back the time from `SetUp`. The change time cannot be set this way and moves
        // forward, so besides the content it is the one trace the rewrite leaves.
        setTimes(source, 1600000000, 123456789);
    });
    expectPlainFailure(outcome, Case::changed,
                       "The source changed or the copy could not be verified. The original was preserved.");
    EXPECT_FALSE(QFileInfo::exists(stagingPath(plan)));
    EXPECT_FALSE(QFileInfo::exists(dir.file("dest/a.txt")));
    EXPECT_EQ(readFile(source), "omega");
}

namespace {

// Runs an action at the n-th time the fingerprint walk reaches `path` (the first is the
// revalidation before anything is written).
class CallAtVisit : public OperationFiles::Observer {
public:
    // `visit` counts from 1 and includes only visits made while the observer is installed.
    // Planning reads the source as well, so the observer has to be installed after `planned` for
    // the count to start at the revalidation.
    CallAtVisit(QString path, int visit, std::function<void()> action)
        : path_(std::move(path)), visit_(visit), action_(std::move(action))
    {
    }
    void inspected(const QByteArray& path) override
    {
        // The counter moves only when the path matches, and the equality lets the action run once.
        // With `visit_` 2, the first match leaves `seen_` at 1, the second runs the action and
        // later ones pass it by.
        if (QString::fromUtf8(path) == path_ && ++seen_ == visit_)
            action_();
    }

private:
    QString path_;
    int visit_;
    std::function<void()> action_;
    int seen_ = 0;
};

// Lists what still carries the staging prefix. The names start with a dot, so `Hidden` is
// required; without it the list would be empty whatever was left behind.
QStringList stagingNames(const QString& folder)
{
    return QDir(folder).entryList({".dozi-*"}, QDir::AllEntries | QDir::Hidden | QDir::System);
}

} // namespace

// Whatever stops an item after its staging copy was made (a full drive, a failed
// verification, a name the file system refuses, a destination that appeared), nothing stays
// under a staging name and the source is as it was.
TEST_F(OperationPerformerTest, FailuresLeaveNothingStaged)
{
    // The size is chosen against the 2 MiB of data below: one such file fits into 3 MiB, two (4
    // MiB) do not.
    ScratchMount small("3m");
    DOZI_REQUIRE_SCRATCH_MOUNT(small);
    // Data that does not compress, so that its archive does not fit either.
    QByteArray random(2 * 1024 * 1024, Qt::Uninitialized);
    // `fillRange` counts in 32-bit values, hence the division: 2,097,152 bytes are 524,288 values.
    // The size must stay a multiple of four, or the last bytes would remain uninitialized.
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(random.data()), random.size() / 4);

    enum class Failure { noSpace, verification, nameTooLong, destinationAppeared };
    const std::vector<std::pair<Failure, const char*>> failures = {{Failure::noSpace, "no space"},
                                                                   {Failure::verification, "verification"},
                                                                   {Failure::nameTooLong, "name too long"},
                                                                   {Failure::destinationAppeared, "destination appeared"}};
    const std::vector<std::pair<OperationKind, const char*>> kinds = {{OperationKind::copy, "copy"},
                                                                      {OperationKind::duplicate, "duplicate"},
                                                                      {OperationKind::compressZIP, "compress"},
                                                                      {OperationKind::move, "move across volumes"}};
    // Runs each failure against each kind, 16 combinations, every one starting from two empty work
    // folders.
    for (const auto& [failure, failureName] : failures) {
        for (const auto& [kind, kindName] : kinds) {
            SCOPED_TRACE(std::string(kindName) + ", " + failureName);
            removeTree(small.path() + "/work");
            removeTree(dir.file("work"));
            makeDir(small.path() + "/work");
            makeDir(dir.file("work"));
            // Copies and moves go from this folder to the small drive; duplicates and archives
            // are made beside a source that lives on it.
            const bool inPlace = kind == OperationKind::duplicate || kind == OperationKind::compressZIP;
            // For an in-place kind this is the same folder as the destination, and `dir`'s work
            // folder stays empty. For the others the source lies on another file system, so the
            // move has to copy.
            const QString sourceFolder = inPlace ? small.path() + "/work" : dir.file("work");
            const QString destinationFolder = small.path() + "/work";
            const QString source = sourceFolder + "/big.bin";
            // The big source fills 2 of the 3 MiB when the result is made beside it. For a copy or
            // move the source lies elsewhere, so the filler takes that space instead. Either way
            // about 1 MiB is left for a result that needs 2.
            writeFile(source, failure == Failure::noSpace ? random : QByteArray("small"));
            if (failure == Failure::noSpace && !inPlace)
                writeFile(destinationFolder + "/filler", random);

            FileOperationPlan plan = planned(kind, {source}, inPlace ? std::nullopt : std::optional<QString>(destinationFolder));
            ASSERT_EQ(plan.items.size(), 1u);
            // Linux allows 255 bytes in a name, so this one is a single byte too long. It is put
            // into the finished plan, which leaves the refusal to the file system at run time.
            if (failure == Failure::nameTooLong)
                plan.items[0].destination = fileUrl(destinationFolder + "/" + QString(256, QChar('n')));
            const QString destination = urlPath(*plan.items[0].destination);
            const QMap<QString, QString> sourceBefore = describeTree(sourceFolder + "/big.bin");

            OperationPerformer::StagingObserver observer;
            // Declared before `observing`, which is given a reference to it, so that it is
            // destroyed after it.
            std::optional<CallAtVisit> atSecondVisit;
            // The copying kinds are disturbed from the staging observer. Compression is disturbed
            // from the fingerprint walk instead: the first visit to the source is the
            // revalidation, and the second comes after it.
            if (failure == Failure::verification) {
                if (kind == OperationKind::compressZIP)
                    atSecondVisit.emplace(source, 2, [&] { writeFile(source, "changed"); });
                else
                    observer = [&](const QUrl&) { writeFile(source, "changed"); };
            } else if (failure == Failure::destinationAppeared) {
                // The same two routes as for a failed verification, but now the action occupies
                // the destination and leaves the source alone.
                if (kind == OperationKind::compressZIP)
                    atSecondVisit.emplace(source, 2, [&] { writeFile(destination, "theirs"); });
                else
                    observer = [&](const QUrl&) { writeFile(destination, "theirs"); };
            }
            std::optional<OperationFiles::ScopedObserver> observing;
            if (atSecondVisit)
                observing.emplace(*atSecondVisit);

            const OperationItemOutcome outcome = perform(plan, observer);
            // Inside this loop the plain name `failure` is the structured binding, so the
            // fixture's function has to be reached through `this`.
            const OperationItemFailure& f = this->failure(outcome);
            EXPECT_FALSE(f.outcome) << f.error.text().toStdString();
            switch (failure) {
            case Failure::noSpace:
                // The archiver reports a full drive in its own words.
                if (kind != OperationKind::compressZIP) {
                    EXPECT_TRUE(f.error.isPosix(ENOSPC)) << f.error.text().toStdString();
                }
                EXPECT_FALSE(f.error.text().contains(".dozi-")) << "the error names the item, not its staging name";
                break;
            case Failure::verification:
                EXPECT_TRUE(f.error.isFileOperation(Case::changed)) << f.error.text().toStdString();
                break;
            case Failure::nameTooLong:
                EXPECT_TRUE(f.error.isPosix(ENAMETOOLONG)) << f.error.text().toStdString();
                break;
            case Failure::destinationAppeared:
                // The occupied name may be reported by a check or by the file system refusing the
                // final step; both are accepted. What counts is that the other file's content
                // survives.
                EXPECT_TRUE(f.error.isFileOperation(Case::collision) || f.error.isPosix(EEXIST))
                    << f.error.text().toStdString();
                EXPECT_EQ(readFile(destination), "theirs");
                break;
            }
            EXPECT_EQ(stagingNames(destinationFolder), QStringList()) << "nothing hidden is left on the drive";
            EXPECT_EQ(stagingNames(sourceFolder), QStringList());
            // In the verification case the test itself rewrote the source, so the earlier snapshot
            // cannot match and the content written by the hook is compared instead.
            if (failure != Failure::verification) {
                EXPECT_EQ(describeTree(source), sourceBefore) << "the source is intact";
            } else {
                EXPECT_EQ(readFile(source), "changed") << "the source is where it was";
            }
        }
    }
}

// Reaches the moment between publishing and the final checkpoint. The result is verified and
// visible by then, so it stays, and the failure has to report it.
TEST_F(OperationPerformerTest, StopRequestAfterPublishingRetainsBoth)
{
    const FileOperationPlan plan = planned(OperationKind::duplicate, {"a.txt"}, std::nullopt);
    const QString destination = urlPath(*plan.items[0].destination);
    // Nothing exists at the destination before publishing, so the walk's first visit to that path
    // places the stop right after it. The observer is installed after planning for the same
    // reason.
    CallAt stop(destination, [&] { token.cancel(); });
    const OperationFiles::ScopedObserver observing(stop);
    const OperationItemOutcome outcome = perform(plan);
    expectMutationFailure(outcome,
                          "The verified copy was published just before cancellation reached its checkpoint. The original "
                          "was retained.",
                          true);
    const OperationItemFailure& f = failure(outcome);
    ASSERT_TRUE(f.outcome);
    EXPECT_EQ(f.outcome->destination, plan.items[0].destination);
    EXPECT_FALSE(f.outcome->recovery);
    // The reported state has to equal a new fingerprint of the published file, so that it
    // describes what is really on disk.
    EXPECT_EQ(f.outcome->after, *OperationFiles::fingerprint(*plan.items[0].destination));
    EXPECT_EQ(readFile(destination), "alpha");
    EXPECT_EQ(readFile(dir.file("a.txt")), "alpha");
    EXPECT_FALSE(QFileInfo::exists(stagingPath(plan)));
}

// Covers what a faithful copy has to carry over: nested folders, a link, tags, an extra attribute,
// a read-only file and times down to the nanosecond.
TEST_F(OperationPerformerTest, CopyOfARichTreeVerifiesAndPublishes)
{
    makeDir(dir.file("tree/sub"));
    writeFile(dir.file("tree/sub/readonly.txt"), "keep");
    writeFile(dir.file("tree/tagged.txt"), "tagged");
    ASSERT_EQ(::symlink("sub/readonly.txt", dir.file("tree/link").toUtf8().constData()), 0);
    ASSERT_TRUE(FileTagMetadata::setNames(dir.url("tree/tagged.txt"), {"Work", "Blue"}).ok());
    setAttribute(dir.file("tree/sub"), "user.comment", "kept");
    // The mode is restricted only after the content is written, and the times come last because
    // creating entries inside a folder updates that folder's modification time.
    ASSERT_EQ(::chmod(dir.file("tree/sub/readonly.txt").toUtf8().constData(), 0444), 0);
    setTimes(dir.file("tree/tagged.txt"), 1500000000, 987654321);
    setTimes(dir.file("tree/sub"), 1400000000, 1);
    setTimes(dir.file("tree"), 1300000000, 2);

    const FileOperationPlan plan = planned(OperationKind::copy, {"tree"}, "dest");
    const OperationItemPerformed done = performed(perform(plan));
    EXPECT_EQ(done.destination, fileUrl(dir.file("dest/tree")));
    EXPECT_FALSE(done.recovery);
    ASSERT_TRUE(done.after);
    // The digests of content and metadata must match the source, while the identity must differ,
    // since the copy is a separate item. A matching identity would mean that the source had been
    // moved or linked.
    EXPECT_EQ(done.after->contentDigest, plan.items[0].fingerprint->contentDigest);
    EXPECT_EQ(done.after->metadataDigest, plan.items[0].fingerprint->metadataDigest);
    EXPECT_NE(done.after->identity, plan.items[0].fingerprint->identity);
    EXPECT_EQ(describeTree(dir.file("dest/tree")), describeTree(dir.file("tree")));
    EXPECT_FALSE(QFileInfo::exists(stagingPath(plan)));
}

// A rename keeps the inode and a copy gets a new one, so comparing inode numbers shows which of
// the two happened. The test then renames the moved file within its new folder, where the same
// must hold.
TEST_F(OperationPerformerTest, MovesWithinOneVolumeAreOneRename)
{
    const ino_t inode = statOf(dir.file("a.txt")).st_ino;
    const FileOperationPlan plan = planned(OperationKind::move, {"a.txt"}, "dest");
    const OperationItemPerformed done = performed(perform(plan));
    EXPECT_EQ(statOf(dir.file("dest/a.txt")).st_ino, inode) << "never copied";
    EXPECT_FALSE(done.recovery);
    EXPECT_EQ(done.after, *OperationFiles::fingerprint(fileUrl(dir.file("dest/a.txt"))));
    EXPECT_FALSE(QFileInfo::exists(dir.file("a.txt")));
    EXPECT_TRUE(QDir(QString::fromUtf8(TrashLocations::homeTrashPath())).isEmpty()) << "the Trash is not used";

    const FileOperationPlan rename = planned(OperationKind::rename, {"dest/a.txt"}, std::nullopt, "b.txt");
    EXPECT_EQ(performed(perform(rename)).destination, fileUrl(dir.file("dest/b.txt")));
    EXPECT_EQ(statOf(dir.file("dest/b.txt")).st_ino, inode);
}

// This kernel folds no case, so the test says which folder folds case; the hard link stands
// in for the item seen under its other spelling, and makes the second rename fail.
TEST_F(OperationPerformerTest, FailedCaseOnlyRenameNeverLeavesTheItemStaged)
{
    ASSERT_EQ(::link(dir.file("a.txt").toUtf8().constData(), dir.file("A.txt").toUtf8().constData()), 0);
    // While this object lives, each folder counts as case-folding. The planner then accepts
    // "A.txt" as a new spelling of the same item; the next test shows that without it the name
    // becomes "A 2.txt".
    const PathKeys::ScopedCaseRule foldingFolder([](const QUrl&, const QString&) { return true; });
    const FileOperationPlan plan = planned(OperationKind::rename, {"a.txt"}, std::nullopt, "A.txt");
    ASSERT_EQ(plan.items.size(), 1u);
    // A change of case takes two renames, first to the staging name and then to the new spelling.
    // The second meets the hard link and fails, after which the item has to come back from its
    // staging name.
    const OperationItemOutcome outcome = perform(plan);
    const OperationItemFailure& f = failure(outcome);
    EXPECT_TRUE(f.error.isPosix(EEXIST)) << f.error.text().toStdString();
    EXPECT_EQ(f.error.path(), dir.file("A.txt"));
    EXPECT_EQ(readFile(dir.file("a.txt")), "alpha") << "the item is back under its own name";
    EXPECT_FALSE(QFileInfo::exists(stagingPath(plan)));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{"A.txt", "a.txt", "dest"}));

    // The two renames changed the item's status-change time: a fresh preview.
    const FileOperationPlan again = planned(OperationKind::rename, {"a.txt"}, std::nullopt, "A.txt");
    // The inner optional is empty, so the item has no staging location. The performer must refuse
    // before the first rename, because the item could not take its detour.
    expectPlainFailure(perform(again, {}, std::optional<QUrl>()), Case::invalid, "Missing rename staging location.");
    EXPECT_EQ(readFile(dir.file("a.txt")), "alpha");
}

// Two names for one inode look like a case-only rename if identity alone is compared. On a folder
// that keeps case apart they are two separate entries, so the second name must count as taken.
TEST_F(OperationPerformerTest, HardLinkDifferingOnlyInCaseIsNoAllowance)
{
    ASSERT_EQ(::link(dir.file("a.txt").toUtf8().constData(), dir.file("A.txt").toUtf8().constData()), 0);
    const FileOperationPlan plan = planned(OperationKind::rename, {"a.txt"}, std::nullopt, "A.txt");
    EXPECT_EQ(urlName(*plan.items[0].destination), "A 2.txt") << "the other name is taken";
    // Run as if the preview had offered the linked name itself.
    FileOperationItem item = plan.items[0];
    // Changes a copy of the item, because the planner avoided this name by itself. The performer
    // is called directly below, as the fixture's `perform` takes its item from the plan.
    item.destination = fileUrl(dir.file("A.txt"));
    const OperationItemOutcome outcome = OperationPerformer::perform(
        OperationKind::rename, item, OperationPerformer::stagingLocation(plan.id, item), {}, *trash, token);
    expectPlainFailure(outcome, Case::collision, "A.txt appeared after the preview. It was preserved; create a new preview.");
    EXPECT_EQ(readFile(dir.file("a.txt")), "alpha");
}

// Across file systems a move becomes a copy, a verification, a publication and then a trashing of
// the source. The test checks both ends: the new tree and the one in the Trash must equal the
// snapshot taken before planning.
TEST_F(OperationPerformerTest, MoveAcrossVolumesKeepsTheOriginalInTheTrash)
{
    ScratchMount mount;
    DOZI_REQUIRE_SCRATCH_MOUNT(mount);
    makeDir(dir.file("tree/sub"));
    writeFile(dir.file("tree/sub/f.txt"), "data");
    ASSERT_TRUE(FileTagMetadata::setNames(dir.url("tree/sub/f.txt"), {"Red"}).ok());
    ASSERT_EQ(::symlink("sub/f.txt", dir.file("tree/link").toUtf8().constData()), 0);
    setTimes(dir.file("tree/sub/f.txt"), 1234567890, 111);
    const QMap<QString, QString> original = describeTree(dir.file("tree"));

    const FileOperationPlan plan = planned(OperationKind::move, {"tree"}, mount.path());
    ASSERT_EQ(plan.warnings.size(), 1);
    const OperationItemPerformed done = performed(perform(plan));
    EXPECT_EQ(done.destination, fileUrl(mount.file("tree")));
    ASSERT_TRUE(done.recovery);
    const QString trashFolder = QString::fromUtf8(TrashLocations::homeTrashPath());
    // The freedesktop.org Trash layout keeps the item under `files` and its record under `info`,
    // the latter with the item's name plus ".trashinfo".
    EXPECT_EQ(urlPath(*done.recovery), trashFolder + "/files/tree");
    // The record stores the original path percent-encoded, with the slashes left as they are.
    EXPECT_TRUE(readFile(trashFolder + "/info/tree.trashinfo").contains("Path=" + dir.file("tree").toUtf8().toPercentEncoding("/")));
    EXPECT_FALSE(QFileInfo::exists(dir.file("tree")));
    EXPECT_EQ(describeTree(mount.file("tree")), original);
    EXPECT_EQ(describeTree(urlPath(*done.recovery)), original);
    EXPECT_EQ(done.after->contentDigest, plan.items[0].fingerprint->contentDigest);
    EXPECT_FALSE(QFileInfo::exists(stagingPath(plan)));

    // Without a staging location nothing happens.
    makeDir(dir.file("other"));
    // Uses a new source because the first one is in the Trash by now. The empty override again
    // means that there is no staging location.
    const FileOperationPlan other = planned(OperationKind::move, {"other"}, mount.path());
    expectPlainFailure(perform(other, {}, std::optional<QUrl>()), Case::invalid, "Missing transfer staging location.");
    EXPECT_TRUE(QFileInfo::exists(dir.file("other")));
}

// Fails the move in three ways once the copy stands at its destination. In each case both items
// must survive and the failure must say where the copy is. The observers watch the destination
// path, because the first visit to it can only follow publication.
TEST_F(OperationPerformerTest, MoveAcrossVolumesFailuresAfterPublishing)
{
    ScratchMount mount;
    DOZI_REQUIRE_SCRATCH_MOUNT(mount);
    const QString kept = mount.file("a.txt");
    // Brings back the start for the next case: the destination name is free again, and the source
    // has its old content and the mode that one of the cases changes.
    const auto reset = [&] {
        ::unlink(kept.toUtf8().constData());
        writeFile(dir.file("a.txt"), "alpha");
        ::chmod(dir.file("a.txt").toUtf8().constData(), 0644);
    };
    // `ASSERT_TRUE` leaves only this lambda, which is enough to keep the lines after it from
    // reading an empty `outcome`.
    const auto expectBothKept = [&](const OperationItemOutcome& outcome, const FileOperationPlan& plan) {
        const OperationItemFailure& f = failure(outcome);
        ASSERT_TRUE(f.outcome);
        EXPECT_EQ(f.outcome->destination, fileUrl(kept));
        EXPECT_FALSE(f.outcome->recovery);
        EXPECT_TRUE(f.outcome->after);
        EXPECT_EQ(readFile(kept), "alpha");
        EXPECT_TRUE(QFileInfo::exists(dir.file("a.txt")));
        EXPECT_FALSE(QFileInfo::exists(stagingPath(plan)));
    };

    {   // The trash provider fails.
        trash = std::make_unique<FailingTrash>();
        const FileOperationPlan plan = planned(OperationKind::move, {"a.txt"}, mount.path());
        const OperationItemOutcome outcome = perform(plan);
        expectMutationFailure(outcome,
                              "The verified destination was created, but the source could not be moved to Trash. Inspect "
                              "both locations before retrying: “" + dir.file("a.txt") + "”: Permission denied",
                              false);
        expectBothKept(outcome, plan);
        trash = std::make_unique<SystemTrashProvider>();
    }
    {   // The source changes once the copy is published.
        reset();
        const FileOperationPlan plan = planned(OperationKind::move, {"a.txt"}, mount.path());
        // A change of mode alters the source's fingerprint but not its content, so the case turns
        // on the check made after publishing and before trashing.
        CallAt change(kept, [&] { ::chmod(dir.file("a.txt").toUtf8().constData(), 0600); });
        const OperationFiles::ScopedObserver observing(change);
        const OperationItemOutcome outcome = perform(plan);
        expectMutationFailure(outcome,
                              "The verified destination was created, but the source could not be moved to Trash. Inspect "
                              "both locations before retrying: The source changed after the copy was published.",
                              false);
        expectBothKept(outcome, plan);
    }
    {   // A stop request once the copy is published.
        reset();
        const FileOperationPlan plan = planned(OperationKind::move, {"a.txt"}, mount.path());
        CallAt stop(kept, [&] { token.cancel(); });
        const OperationFiles::ScopedObserver observing(stop);
        const OperationItemOutcome outcome = perform(plan);
        expectMutationFailure(outcome,
                              "Cancelled after the verified destination copy was created. The original was retained; "
                              "neither item was deleted.",
                              true);
        expectBothKept(outcome, plan);
    }
}

// These kinds work on the item itself. For tags the destination is the source and there is no
// staging location; for trash the destination is the place in the Trash.
TEST_F(OperationPerformerTest, TrashAndTagsActInPlace)
{
    // The repeated "b" and the reversed order are deliberate: the names read back must be unique
    // and sorted, {"a", "b"}.
    FileOperationPlan plan = planned(OperationKind::tags, {"a.txt"}, std::nullopt, std::nullopt, {"b", "a", "b"});
    OperationItemPerformed done = performed(perform(plan));
    EXPECT_EQ(*FileTagMetadata::names(dir.url("a.txt")), (QStringList{"a", "b"}));
    EXPECT_EQ(done.destination, dir.url("a.txt"));
    EXPECT_EQ(done.after, *OperationFiles::fingerprint(dir.url("a.txt")));
    EXPECT_FALSE(OperationPerformer::stagingLocation(plan.id, plan.items[0]));

    // No tags are given, so the list is empty, which clears the file's tags instead of leaving
    // them alone. A new plan is needed because writing the tags changed the file's metadata.
    plan = planned(OperationKind::tags, {"a.txt"}, std::nullopt);
    performed(perform(plan));
    EXPECT_TRUE(attributesOf(dir.file("a.txt")).isEmpty()) << "an empty list removes every tag";

    plan = planned(OperationKind::trash, {"a.txt"}, std::nullopt);
    done = performed(perform(plan));
    const QString trashed = QString::fromUtf8(TrashLocations::homeTrashPath()) + "/files/a.txt";
    EXPECT_EQ(done.destination, fileUrl(trashed));
    EXPECT_EQ(done.after->contentDigest, plan.items[0].fingerprint->contentDigest);
    EXPECT_FALSE(QFileInfo::exists(dir.file("a.txt")));

    // A source gone since the preview: the fingerprint's error, nothing trashed.
    writeFile(dir.file("b.txt"), "b");
    plan = planned(OperationKind::trash, {"b.txt"}, std::nullopt);
    // Removed after planning, so the item fails when its source is read again.
    ASSERT_EQ(::unlink(dir.file("b.txt").toUtf8().constData()), 0);
    EXPECT_TRUE(failure(perform(plan)).error.isPosix(ENOENT));
}

// Results that are made from nothing, linked, packed or unpacked. The steps depend on their order:
// the archive made in the third one is the source of the fourth.
TEST_F(OperationPerformerTest, CreatedItemsArePublishedFromStaging)
{
    FileOperationPlan plan = planned(OperationKind::newFolder, {}, "dest", "New");
    OperationItemPerformed done = performed(perform(plan));
    EXPECT_TRUE(S_ISDIR(statOf(dir.file("dest/New")).st_mode));
    EXPECT_EQ(done.after->kind, "directory");

    plan = planned(OperationKind::alias, {"a.txt"}, "dest");
    done = performed(perform(plan));
    EXPECT_EQ(QFileInfo(dir.file("dest/a.txt link")).symLinkTarget(), dir.file("a.txt"));
    EXPECT_EQ(done.after->kind, "symbolicLink");

    plan = planned(OperationKind::compressZIP, {"a.txt"}, "dest");
    done = performed(perform(plan));
    EXPECT_EQ(done.destination, fileUrl(dir.file("dest/a.txt.zip")));
    // Lists the archive with a separate program, so the check does not rest on Dozi's own reading
    // of it.
    EXPECT_TRUE(run("/usr/bin/bsdtar", {"-tf", dir.file("dest/a.txt.zip")}).contains("a.txt"));
    EXPECT_FALSE(QFileInfo::exists(stagingPath(plan)));

    // The result is a folder named after the archive without ".zip", so "dest/a.txt.zip" gives the
    // folder "dest/a.txt" with the file "a.txt" inside.
    plan = planned(OperationKind::extractZIP, {"dest/a.txt.zip"}, std::nullopt);
    done = performed(perform(plan));
    EXPECT_EQ(done.destination, fileUrl(dir.file("dest/a.txt")));
    EXPECT_EQ(readFile(dir.file("dest/a.txt/a.txt")), "alpha");
    EXPECT_FALSE(QFileInfo::exists(stagingPath(plan)));

    // A stop request before anything was made.
    plan = planned(OperationKind::newFolder, {}, "dest", "Later");
    token.cancel();
    EXPECT_TRUE(failure(perform(plan)).error.isCancelled());
    EXPECT_FALSE(QFileInfo::exists(dir.file("dest/Later")));
    EXPECT_FALSE(QFileInfo::exists(stagingPath(plan)));
}

// Checks that the work function used by the engine takes what it needs from the step and ends in
// the same operation. The callback counts its calls and agrees, so the copy goes ahead after being
// asked once.
TEST_F(OperationPerformerTest, TheEngineWorkRunsPerform)
{
    const FileOperationPlan plan = planned(OperationKind::copy, {"a.txt"}, "dest");
    auto shared = std::make_shared<OperationCancellationToken>();
    const OperationItemWork work = OperationPerformer::work();
    int asked = 0;
    const OperationItemStep step{plan.kind, plan.items[0], OperationPerformer::stagingLocation(plan.id, plan.items[0]),
                                 plan.tags, trash.get(), shared, [&] { ++asked; return Status(); }};
    EXPECT_EQ(performed(work(step)).destination, fileUrl(dir.file("dest/a.txt")));
    EXPECT_EQ(asked, 1);
}

// The item's record is asked for before its first change on disk, and when it did not reach
// the disk nothing changes. A trash item's .trashinfo is written first and removed again.
TEST_F(OperationPerformerTest, NothingChangesBeforeTheItemIsOnRecord)
{
    const QString trashFolder = QString::fromUtf8(TrashLocations::homeTrashPath());
    // Lists one of the two Trash folders, so states before, during and after an operation can be
    // compared.
    const auto inTrash = [&](const char* folder) { return QDir(trashFolder + "/" + folder).entryList(QDir::Files); };
    // One fingerprint serves the whole loop, because no case may leave a mark on the source.
    const FileFingerprint before = *OperationFiles::fingerprint(dir.url("a.txt"));
    // Inside this test the name hides the file-wide alias `Case`.
    struct Case {
        OperationKind kind;
        std::optional<QString> destination;
        QStringList tags;
    };
    for (const Case& c : {Case{OperationKind::trash, std::nullopt, {}}, Case{OperationKind::copy, "dest", {}},
                          Case{OperationKind::move, "dest", {}}, Case{OperationKind::tags, std::nullopt, {"red"}}}) {
        SCOPED_TRACE(caseName(c.kind).toStdString());
        const FileOperationPlan plan = planned(c.kind, {"a.txt"}, c.destination, std::nullopt, c.tags);
        const QStringList infos = inTrash("info");
        const QStringList files = inTrash("files");
        QStringList infosWhenAsked;
        bool sourceWhenAsked = false;
        int asked = 0;
        // Records what the disk looks like at the moment of the question, then refuses. The values
        // are judged after `perform` returns.
        const std::function<Status()> failing = [&] {
            ++asked;
            infosWhenAsked = inTrash("info");
            sourceWhenAsked = QFileInfo::exists(dir.file("a.txt"));
            return Status(Error::persistence(QStringLiteral("disk I/O error")));
        };
        // Called directly because the fixture's `perform` has no parameter for this callback.
        const OperationItemOutcome outcome =
            OperationPerformer::perform(plan.kind, plan.items[0], OperationPerformer::stagingLocation(plan.id, plan.items[0]),
                                        plan.tags, *trash, token, {}, failing);
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(failure(outcome).error.text(), QStringLiteral("disk I/O error"));
        EXPECT_FALSE(failure(outcome).outcome);
        EXPECT_TRUE(sourceWhenAsked);
        // True only if the record was there when the question came and had not been there before.
        // That must hold for the trash case and for none of the others.
        const bool infoWritten = infosWhenAsked.contains("a.txt.trashinfo") && !infos.contains("a.txt.trashinfo");
        EXPECT_EQ(infoWritten, c.kind == OperationKind::trash);
        EXPECT_EQ(*OperationFiles::fingerprint(dir.url("a.txt")), before);
        EXPECT_TRUE(QDir(dir.file("dest")).isEmpty());
        // Equal lists before and after show that the record written ahead for the trash case was
        // taken away again.
        EXPECT_EQ(inTrash("info"), infos);
        EXPECT_EQ(inTrash("files"), files);
    }
}

} // namespace

namespace {

// A folder whose contents no copy can take: a FIFO, a socket, a name that is not UTF-8 and a
// path more than 6,000 bytes deep.
void makeAwkwardFolder(const QString& folder)
{
    makeDir(folder);
    ASSERT_EQ(::mkfifo((folder + "/pipe").toUtf8().constData(), 0600), 0);
    const QByteArray socketPath = (folder + "/sock").toUtf8();
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A socket address has a fixed, short space for its path. The check stops a long temporary
    // folder from overrunning it in the copy below.
    ASSERT_LT(size_t(socketPath.size()), sizeof(address.sun_path));
    std::memcpy(address.sun_path, socketPath.constData(), size_t(socketPath.size()));
    // Binding creates the socket's entry in the folder, and the entry remains after the descriptor
    // is closed.
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(sock);
    // The byte 0xFF never occurs in UTF-8. The name is joined as bytes because a trip through
    // `QString` could not keep it.
    const int bad = ::open((folder.toUtf8() + "/bad\xff name"), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(bad, 0);
    ::close(bad);
    // The levels are made relative to an open folder, one at a time. 31 x 201 is 6,231 bytes, more
    // than the 4,096 that Linux accepts for a path in one call.
    UniqueFd level(::open(folder.toUtf8().constData(), O_RDONLY | O_DIRECTORY));
    const QByteArray component(200, 'd');
    for (int depth = 0; depth < 31; ++depth) { // 31 x 201 bytes
        ASSERT_EQ(::mkdirat(level.get(), component.constData(), 0755), 0);
        // The argument is evaluated first, so the new level is opened through the old descriptor
        // before `reset` closes it.
        level.reset(::openat(level.get(), component.constData(), O_RDONLY | O_DIRECTORY));
        ASSERT_TRUE(level);
    }
    const int deep = ::openat(level.get(), "deep.txt", O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(deep, 0);
    ::close(deep);
}

} // namespace

// Kinds that do not copy contents work on a folder that no copy can take; a copy is refused
// before any work, with a text that names the entry.
TEST_F(OperationPerformerTest, FoldersWithSpecialEntriesMoveButDoNotCopy)
{
    makeAwkwardFolder(dir.file("odd"));
    const ino_t inode = statOf(dir.file("odd")).st_ino;

    // The four operations form a chain: each is planned on the path that the one before produced.
    // The folder keeps its inode from the first to the last.
    performed(perform(planned(OperationKind::rename, {"odd"}, std::nullopt, "renamed")));
    performed(perform(planned(OperationKind::move, {"renamed"}, "dest")));
    performed(perform(planned(OperationKind::tags, {"dest/renamed"}, std::nullopt, std::nullopt, {"Blue"})));
    EXPECT_EQ(*FileTagMetadata::names(dir.url("dest/renamed")), QStringList{"Blue"});
    const OperationItemPerformed trashed = performed(perform(planned(OperationKind::trash, {"dest/renamed"}, std::nullopt)));
    ASSERT_TRUE(trashed.destination);
    EXPECT_EQ(statOf(urlPath(*trashed.destination)).st_ino, inode) << "the same folder throughout";
    EXPECT_TRUE(S_ISFIFO(statOf(urlPath(*trashed.destination) + "/pipe").st_mode));

    // A second folder is needed because the first one now lies in the Trash.
    makeAwkwardFolder(dir.file("again"));
    for (const OperationKind kind : {OperationKind::copy, OperationKind::duplicate, OperationKind::compressZIP}) {
        // The planner is called directly, as the fixture's `planned` treats a refusal as a test
        // failure.
        const Result<FileOperationPlan> refused =
            OperationPlanner::plan(QUuid::createUuid(), kind, {dir.url("again")},
                                   kind == OperationKind::copy ? std::optional<QUrl>(dir.url("dest")) : std::nullopt,
                                   std::nullopt, CollisionPolicy::keepBoth, {});
        ASSERT_FALSE(refused.ok());
        EXPECT_TRUE(refused.error().isFileOperation(Case::unsupported));
        // Checks only the start of the text, up to the folder, since any of the awkward entries
        // may be the one that is met first.
        EXPECT_TRUE(refused.error().text().startsWith("“" + dir.file("again/")))
            << "the text names the entry: " << refused.error().text().toStdString();
    }
}

// What Dozi packs it can unpack again: on Linux ":" is an ordinary character, and names that
// differ only in case are distinct where the file system keeps them apart. The archiver writes
// every name composed (NFC), so a decomposed name comes back composed, and two names that
// differ only in composition are refused before packing.
TEST_F(OperationPerformerTest, ArchivesRoundTripNamesThisFileSystemKeepsApart)
{
    makeDir(dir.file("pack"));
    // The last name is an "e" followed by a combining accent, the decomposed spelling. The two
    // makefiles need a file system that keeps case apart.
    const QMap<QString, QByteArray> files = {
        {"10:30 notes.txt", "colon"},
        {"Makefile", "upper"},
        {"makefile", "lower"},
        {QStringLiteral("cafe\u0301"), "decomposed"},
    };
    for (auto it = files.begin(); it != files.end(); ++it)
        writeFile(dir.file("pack/" + it.key()), it.value());

    const FileOperationPlan compress = planned(OperationKind::compressZIP, {"pack"}, std::nullopt);
    EXPECT_TRUE(compress.warnings.isEmpty()) << compress.warnings.join(" | ").toStdString();
    performed(perform(compress));
    // Moves the originals aside before extracting, which frees the name "pack" for the result and
    // keeps the files for the later cases.
    ASSERT_EQ(::rename(dir.file("pack").toUtf8().constData(), dir.file("packed").toUtf8().constData()), 0);
    const FileOperationPlan extract = planned(OperationKind::extractZIP, {"pack.zip"}, std::nullopt);
    ASSERT_EQ(extract.items.size(), 1u);
    const OperationItemPerformed done = performed(perform(extract));
    ASSERT_TRUE(done.destination);
    for (auto it = files.begin(); it != files.end(); ++it) {
        // The expected name is the composed one: "e" and U+0301 become the single character
        // U+00E9. The other names stay as they are.
        const QString name = it.key().normalized(QString::NormalizationForm_C);
        EXPECT_EQ(readFile(urlPath(*done.destination) + "/pack/" + name), it.value()) << name.toStdString();
    }

    // Both spellings of one name in one folder: refused before packing, naming the item.
    writeFile(dir.file("packed/") + QStringLiteral("caf\u00e9"), "composed");
    const Result<FileOperationPlan> equivalent = OperationPlanner::plan(
        QUuid::createUuid(), OperationKind::compressZIP, {dir.url("packed")}, {}, {}, CollisionPolicy::keepBoth, {});
    ASSERT_FALSE(equivalent.ok());
    // The expected text stops at "caf" because either of the two spellings may be the one
    // reported.
    EXPECT_TRUE(equivalent.error().text().startsWith("“" + dir.file("packed/caf")))
        << equivalent.error().text().toStdString();
    // Without this the next plan would be refused for the name clash and never get as far as its
    // warning about links.
    ASSERT_EQ(::unlink((dir.file("packed/") + QStringLiteral("caf\u00e9")).toUtf8().constData()), 0);

    // Links are kept as links in an archive, which extraction refuses: the plan says so.
    ASSERT_EQ(::symlink("Makefile", dir.file("packed/link").toUtf8().constData()), 0);
    const FileOperationPlan withLink = planned(OperationKind::compressZIP, {"packed"}, std::nullopt);
    ASSERT_EQ(withLink.warnings.size(), 1);
    EXPECT_EQ(withLink.warnings[0],
              "packed contains symbolic links. The archive will keep them as links, which Dozi will not extract.");
}

// Failures name the item they are about.
TEST_F(OperationPerformerTest, ErrorTextsNameTheItem)
{
    const Result<FileFingerprint> missing = OperationFiles::fingerprint(dir.url("missing.txt"));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().text(), "“" + dir.file("missing.txt") + "”: No such file or directory");

    // Built from bytes, since 0xFF cannot be written in a `QString` path. The text shows it as
    // "%FF", so the name stays readable and exact.
    const Result<FileFingerprint> unnamed = OperationFiles::fingerprint(fileUrlFromBytes(dir.path().toUtf8() + "/odd\xff.txt"));
    ASSERT_FALSE(unnamed.ok());
    EXPECT_EQ(unnamed.error().text(), "“" + dir.file("odd%FF.txt") + "”: No such file or directory")
        << "a name that cannot be shown is escaped";

    // A mount whose Trash cannot be made: the text says so instead of the system's error.
    ScratchMount mount;
    DOZI_REQUIRE_SCRATCH_MOUNT(mount);
    // A regular file takes the name of the user's Trash folder on this mount, so the folder cannot
    // be created, not even by root.
    writeFile(mount.file(".Trash-" + QString::number(::geteuid())), "not a folder");
    writeFile(mount.file("doc.txt"), "doc");
    const FileOperationPlan plan = planned(OperationKind::trash, {mount.file("doc.txt")}, std::nullopt);
    const OperationItemOutcome outcome = perform(plan);
    const OperationItemFailure& f = failure(outcome);
    EXPECT_TRUE(f.error.isFileOperation(Case::unavailable));
    EXPECT_EQ(f.error.text(), "“doc.txt” can’t be moved to the Trash because its volume has no Trash.");
    // The failed trashing must leave the document where it was, with its content.
    EXPECT_EQ(readFile(mount.file("doc.txt")), "doc");
}
