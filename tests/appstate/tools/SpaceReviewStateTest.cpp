// The Space Review window's two states on the real store, engine and services; the scans,
// verifications and volume reads a case needs in flight are held by seams.
#include "AppModelFixture.h"

#include "common/FileUrl.h"
#include "state/services/MainThread.h"
#include "state/tools/DuplicateReviewState.h"
#include "state/tools/SpaceOverviewState.h"

#include <QDir>
#include <QFile>
#include <QPromise>

#include <deque>
#include "common/ByteCount.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace dozi::test {
namespace {

// Stands in for work still in flight: the future taken from the promise stays running until
// `answer` is called, so a test decides when, and in which order, results arrive. QPromise can't
// be copied, so it sits behind a shared pointer, and copies of a `Held` answer the same future.
template <typename T>
struct Held {
    std::shared_ptr<QPromise<T>> promise = std::make_shared<QPromise<T>>();
    Held() { promise->start(); }
    // Call once per promise. The value goes in before `finish()`, since Qt ignores results added
    // to a finished future and a waiting continuation would find none. It can be const because the
    // change is made to the shared promise, not to this struct.
    void answer(T value) const
    {
        promise->addResult(std::move(value));
        promise->finish();
    }
};

// Builds an entry without touching the disk; the file named by `path` need not exist. The identity
// strings are made from the path, so two entries with different paths have different identities.
FileEntry fakeEntry(const QString& path, qint64 size = 10)
{
    const QUrl url = fileUrl(path);
    return FileEntry(QStringLiteral("1:") + path, url, QFileInfo(path).fileName(), false, false, false, size,
                     Date::fromUnixSeconds(1'600'000'000), std::nullopt, FileKind::other, FileAvailability::local, {},
                     true, false, QStringLiteral("1:") + path);
}

// A duplicate set's member at `path`, a plain local path.
DuplicateMember fakeMember(const QString& path, qint64 size = 10)
{
    // Zeroed apart from the size, so fake members share the same empty inode and times. They suit
    // rules that work on URLs, not checks that compare a member with a file on disk.
    struct statx item {};
    item.stx_size = quint64(size);
    // Used here just to split the path text: the parent becomes the folder URL and the last part
    // becomes the encoded name, so `/d/a` gives `/d` and `a`.
    const QFileInfo file(path);
    return DuplicateMember(fileUrl(file.path()), QFile::encodeName(file.fileName()), item, {}, true);
}

// The same number serves as the entry's size and as the candidate's own byte count, so expected
// sums can be read straight from the test's literals.
SpaceReviewCandidate candidate(const QString& path, SpaceReviewCategory category, qint64 bytes)
{
    return SpaceReviewCandidate{fakeEntry(path, bytes), category, QStringLiteral("reason"), bytes};
}

// Files, with a modification time put back where a case needs it.
struct SpaceFixture : AppModelFixture {
    QString folder = temp.file(QStringLiteral("space"));
    std::unique_ptr<AppModel> app;

    // The folder has to exist before the model is opened on it, and `settle` runs before the test
    // body so that the cases start from a model that has finished opening.
    SpaceFixture()
    {
        makeDir(folder);
        app = model(fileUrl(folder), false);
        settle(*app);
    }
    QString at(const QString& name) const { return folder + QLatin1Char('/') + name; }
    void write(const QString& name, const QByteArray& bytes) { writeFile(at(name), bytes); }
    // A failed read is recorded as a test failure and then gives an empty list, so a case that
    // expects no history can't pass because the read broke.
    std::vector<OperationReceipt> history()
    {
        auto read = engine->history();
        EXPECT_TRUE(read.ok());
        return read.ok() ? *read : std::vector<OperationReceipt>();
    }
    // Rewrites a file's bytes and puts its modification time back.
    void rewriteKeepingTime(const QString& name, const QByteArray& bytes)
    {
        // Taken before the write, which would itself move the modification time.
        struct stat before {};
        ASSERT_EQ(::stat(QFile::encodeName(at(name)).constData(), &before), 0);
        QFile file(at(name));
        // ReadWrite opens the existing file without truncating it, so the inode stays the same.
        // The size stays the same too, provided the new bytes are as many as the old ones: callers
        // put 100 bytes over 100.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.write(bytes);
        // Closing flushes Qt's buffer. If that happened after the times were restored, the late
        // write would move the modification time again.
        file.close();
        // `utimensat` takes the access time first, then the modification time. The inode's change
        // time can't be put back this way and still moves.
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(at(name)).constData(), times, 0), 0);
    }
};

// --- Overview ---

struct OverviewTest : SpaceFixture {
    // The scan seam adds to this and to `flags` together, so `scans[n]` and `flags[n]` belong to
    // the same call. Later calls don't move the held promises already in the deque.
    std::deque<Held<Result<SpaceReviewResult>>> scans;
    std::vector<CancellationFlag> flags;
    std::deque<std::pair<QUrl, Held<VolumeCapacity>>> volumes;

    // Starts from the real work and replaces the scan and the volume read; the rest stays real.
    // The lambdas capture the fixture, so a state using this work must not outlive it.
    SpaceOverviewWork heldWork()
    {
        SpaceOverviewWork work = SpaceOverviewWork::real(context->locations.home);
        work.scan = [this](const QUrl&, const SpaceReviewOptions&, Date, CancellationFlag flag) {
            scans.emplace_back();
            // Copies of a flag share their cancelled state, which lets the tests see here what the
            // overview does to its own copy.
            flags.push_back(flag);
            return scans.back().promise->future();
        };
        // The root is stored with the promise, in call order, so a case can answer an earlier read
        // after a later one has begun.
        work.readVolume = [this](const QUrl& root) {
            volumes.emplace_back(root, Held<VolumeCapacity>());
            return volumes.back().second.promise->future();
        };
        return work;
    }
    static SpaceReviewResult resultOf(std::vector<SpaceReviewCandidate> list)
    {
        SpaceReviewResult result;
        result.candidates = std::move(list);
        return result;
    }
};

// Runs three scans on one state: A is overtaken, B succeeds and the last one fails. The category
// is chosen before the first scan and must outlast the rescans, while ticks must not.
TEST_F(OverviewTest, ScanWritesInOrderAndOnlyTheNewestWrites)
{
    SpaceOverviewState state(app.get(), heldWork());
    state.setCategory(SpaceReviewCategory::installers);
    state.scan();
    ASSERT_EQ(scans.size(), 1u);
    // This id belongs to no candidate, yet it is accepted as a tick. It gives the second scan
    // something to clear.
    state.setTicked(QStringLiteral("x"), true);
    EXPECT_TRUE(state.scanning());

    // Held scan A is overtaken by B: A's flag is set and its answer changes nothing.
    state.scan();
    ASSERT_EQ(scans.size(), 2u);
    EXPECT_TRUE(flags[0].isCancelled());
    EXPECT_FALSE(flags[1].isCancelled());
    EXPECT_TRUE(state.selected().isEmpty());
    scans[0].answer(resultOf({candidate(at("a.dmg"), SpaceReviewCategory::installers, 5)}));
    // The expected outcome is that nothing changes, so there is no condition to wait for. Spinning
    // the event loop gives the stale answer time to arrive before the state is checked.
    spin(30ms);
    EXPECT_FALSE(state.result().has_value());
    EXPECT_TRUE(state.scanning());

    // B lands: result, then scanning cleared; the filter chosen before applies at once.
    std::vector<std::pair<bool, bool>> writes;
    // Records what a listener would see at the moment of the signal. One entry of (true, false)
    // means the result and the cleared scanning flag are both in place before a single `changed`
    // goes out.
    QObject::connect(&state, &SpaceOverviewState::changed, [&] {
        writes.emplace_back(state.result().has_value(), state.scanning());
    });
    // Two categories are returned on purpose: with the installers filter still set, `big.bin` is
    // hidden and `b.dmg` is the one candidate left.
    scans[1].answer(resultOf({candidate(at("big.bin"), SpaceReviewCategory::largeFiles, 9),
                              candidate(at("b.dmg"), SpaceReviewCategory::installers, 4)}));
    ASSERT_TRUE(waitFor([&] { return !state.scanning(); }));
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0], std::make_pair(true, false));
    ASSERT_EQ(state.candidates().size(), 1u);
    EXPECT_EQ(state.candidates()[0]->entry.name, QStringLiteral("b.dmg"));

    // A failed scan writes its text and no result.
    state.scan();
    // Starting a scan drops the previous result at once, so B's candidates are gone before the
    // failure is even answered.
    EXPECT_FALSE(state.result().has_value());
    scans.back().answer(Error::invalid(QStringLiteral("Choose a readable local folder to review.")));
    ASSERT_TRUE(waitFor([&] { return !state.scanning(); }));
    EXPECT_EQ(state.error(), std::optional<QString>(QStringLiteral("Choose a readable local folder to review.")));
    EXPECT_FALSE(state.result().has_value());
}

// Follows four scans through the three ways of ending one early: `stop`, a new scope and
// destruction of the state. Cancelling is silent in the cases checked here: it leaves no error
// line.
TEST_F(OverviewTest, StopScopeChangeAndRemovalCancel)
{
    auto state = std::make_unique<SpaceOverviewState>(app.get(), heldWork());
    state->scan();
    state->stop();
    // `stop` clears scanning immediately, while `scans[0]` is still unanswered; the state doesn't
    // wait for the worker to notice the flag.
    EXPECT_FALSE(state->scanning());
    EXPECT_FALSE(state->error().has_value());
    EXPECT_FALSE(state->result().has_value());
    EXPECT_TRUE(flags[0].isCancelled());
    // A stopped scan would normally report cancellation later. That late answer must not turn into
    // an error shown to the user.
    scans[0].answer(Error::cancelled());
    spin(20ms);
    EXPECT_FALSE(state->error().has_value());

    // A finished scan with ticks, a filter and an error line; then a scope change.
    state->scan();
    scans[1].answer(resultOf({candidate(at("a.dmg"), SpaceReviewCategory::installers, 5)}));
    ASSERT_TRUE(waitFor([&] { return state->result().has_value(); }));
    state->setTicked(state->result()->candidates[0].id(), true);
    state->setCategory(SpaceReviewCategory::largeFiles);
    state->scan();
    // The third scan is in flight here, so its flag is `flags[2]`. `choose` cancels it, and also
    // resets the category, which a plain rescan keeps.
    state->choose(temp.url(QStringLiteral("home/Downloads")), false);
    EXPECT_TRUE(flags[2].isCancelled());
    EXPECT_FALSE(state->result().has_value());
    EXPECT_TRUE(state->selected().isEmpty());
    EXPECT_FALSE(state->category().has_value());
    EXPECT_FALSE(state->error().has_value());
    EXPECT_FALSE(state->cacheMode());
    EXPECT_EQ(state->root(), temp.url(QStringLiteral("home/Downloads")));

    // Removing the overview cancels its scan.
    state->scan();
    // Held apart from the state so that it can still be read once the state is gone.
    const CancellationFlag last = flags.back();
    state.reset();
    EXPECT_TRUE(last.isCancelled());
    // `scans[0]` and `scans[1]` were answered above, so they are skipped; the third and fourth are
    // finished here to leave no future running at teardown. A promise must not be answered twice.
    for (auto& held : scans)
        if (!held.promise->future().isFinished())
            held.answer(Error::cancelled());
    // `choose` starts a volume read of its own, which was left unanswered.
    for (auto& [root, held] : volumes)
        if (!held.promise->future().isFinished())
            held.answer({});
}

// Ticks are kept by candidate id, independently of the filter. The category narrows
// `candidates()`, whereas the selection, its byte total and the footer still count ticked items
// that are hidden.
TEST_F(OverviewTest, TicksSurviveTheFilter)
{
    SpaceOverviewState state(app.get(), heldWork());
    state.scan();
    scans[0].answer(resultOf({candidate(at("big.bin"), SpaceReviewCategory::largeFiles, 2'000'000'000),
                              candidate(at("a.dmg"), SpaceReviewCategory::installers, 1'000'000),
                              candidate(at("b.dmg"), SpaceReviewCategory::installers, 500'000)}));
    ASSERT_TRUE(waitFor([&] { return state.result().has_value(); }));
    // Index 0 is the large file and index 2 the smaller installer. Ticking across two categories
    // means that whichever filter follows hides at least one tick.
    state.setTicked(state.result()->candidates[0].id(), true);
    state.setTicked(state.result()->candidates[2].id(), true);
    state.setCategory(SpaceReviewCategory::installers);
    EXPECT_EQ(state.candidates().size(), 2u);
    const auto ticked = state.selectedCandidates();
    ASSERT_EQ(ticked.size(), 2u);
    EXPECT_EQ(ticked[0].entry.name, QStringLiteral("big.bin"));
    EXPECT_EQ(ticked[1].entry.name, QStringLiteral("b.dmg"));
    // 2,000,000,000 for `big.bin` plus 500,000 for `b.dmg`; the unticked `a.dmg` adds nothing.
    EXPECT_EQ(state.selectedBytes(), 2'000'500'000);
    EXPECT_EQ(state.footerText(), QStringLiteral("2 selected · ") + formattedByteCount(2'000'500'000)
                                      + QStringLiteral(" logical size"));
    // No candidate has this category, so the visible list is empty while both ticks remain.
    state.setCategory(SpaceReviewCategory::developerCaches);
    EXPECT_TRUE(state.candidates().empty());
    EXPECT_EQ(state.selectedCandidates().size(), 2u);
    for (auto& [root, held] : volumes)
        held.answer({});
}

TEST_F(OverviewTest, OptionsTable)
{
    struct Row {
        const char* name;
        bool cache;
        bool downloads;
        int days;
    };
    // The user's Downloads folder has a localised name; a folder named "Downloads" in any case
    // counts as well, one whose name only begins with the word does not.
    const QUrl downloads = fileUrl(folder + QStringLiteral("/Téléchargements"));
    // The configured folder must match exactly, so the lower-case `téléchargements` doesn't count,
    // while `dOWNLOADS` does through the name rule. Cache mode sets the age to 30 days instead of
    // 90 and leaves the Downloads test alone, as the last row shows with both on.
    const Row rows[] = {
        {"Téléchargements", false, true, 90}, {"Downloads", false, true, 90},   {"dOWNLOADS", false, true, 90},
        {"Downloads 2", false, false, 90},    {"téléchargements", false, false, 90},
        {"_cacache", true, false, 30},        {"Téléchargements", true, true, 30},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Works from the URLs alone; none of these folders is created. The names are UTF-8
        // literals, so they are decoded as such to keep the accents comparable.
        const SpaceReviewOptions options = SpaceOverviewState::optionsFor(
            fileUrl(folder + QLatin1Char('/') + QString::fromUtf8(row.name)), row.cache, downloads);
        EXPECT_EQ(options.treatAsDownloads, row.downloads);
        EXPECT_EQ(options.olderThanDays, row.days);
        EXPECT_EQ(options.includeKnownDeveloperCaches, row.cache);
        EXPECT_EQ(options.largeFileBytes, 500'000'000);
        EXPECT_EQ(options.maximumEntries, 100'000);
        EXPECT_TRUE(options.activeProjectRoots.empty());
    }
}

// A real scan: a two-year-old file is offered as an older download in a folder named
// Downloads (one copied from another computer) and in the user's downloads folder of another
// name, and in no other folder.
TEST_F(OverviewTest, OlderDownloadsInEitherKindOfDownloadsFolder)
{
    const QString own = QStringLiteral("Téléchargements");
    // Set before the state exists and scans, so that the accented folder is the user's downloads
    // folder for the whole test.
    context->locations.downloads = fileUrl(at(own));
    const QDateTime twoYearsAgo = QDateTime::currentDateTimeUtc().addYears(-2);
    for (const QString& name : {QStringLiteral("Downloads"), own, QStringLiteral("Archive")}) {
        makeDir(at(name));
        // Written before the file is aged, because writing sets the modification time to now.
        write(name + QStringLiteral("/setup-notes.txt"), "old");
        // `setFileTime` needs an open file, and ReadWrite opens it without emptying it.
        QFile file(at(name + QStringLiteral("/setup-notes.txt")));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(twoYearsAgo, QFileDevice::FileModificationTime));
    }
    // One state serves the three folders. `choose` clears the previous result, so a candidate
    // found in one folder can't be mistaken for a find in the next.
    SpaceOverviewState state(app.get(), SpaceOverviewWork::real(context->locations.home));
    for (const auto& [name, offered] : {std::pair{QStringLiteral("Downloads"), true}, std::pair{own, true},
                                        std::pair{QStringLiteral("Archive"), false}}) {
        SCOPED_TRACE(name.toStdString());
        state.choose(fileUrl(at(name)), false);
        state.scan();
        // Waits for the scan to end rather than for a result, so a failed scan gets to the next
        // check and prints its error instead of running into the timeout.
        ASSERT_TRUE(waitFor([&] { return !state.scanning(); }));
        ASSERT_TRUE(state.result().has_value()) << state.error().value_or(QString()).toStdString();
        const auto& found = state.result()->candidates;
        const bool older = std::any_of(found.begin(), found.end(), [](const SpaceReviewCandidate& c) {
            return c.category == SpaceReviewCategory::oldDownloads && c.entry.name == QStringLiteral("setup-notes.txt");
        });
        EXPECT_EQ(older, offered);
    }
}

// Covers the arithmetic of the ring, then the rule that a volume read counts only while its scope
// is still the current one.
TEST_F(OverviewTest, RingFractionAndVolumeReads)
{
    // The fraction is the used share, (total - available) / total: 1000 with 250 free gives 0.75.
    // A total of zero or less gives 0, which avoids the division, and 4000 free of 1000 would give
    // -3 and is held at 0.
    const struct {
        qint64 total, available;
        double fraction;
    } rows[] = {{0, 0, 0}, {0, 100, 0}, {-5, 1, 0}, {1000, 0, 1}, {1000, 250, 0.75}, {1000, 4000, 0}};
    for (const auto& row : rows)
        EXPECT_DOUBLE_EQ(SpaceOverviewState::ringFraction(row.total, row.available), row.fraction)
            << row.total << " " << row.available;

    SpaceOverviewState state(app.get(), heldWork());
    state.readVolume();
    ASSERT_EQ(volumes.size(), 1u);
    // The scope changes while the first read runs: its figures are dropped.
    state.choose(temp.url(QStringLiteral("home/Downloads")), false);
    // Changing the scope started the second read by itself; the test didn't call `readVolume`
    // again.
    ASSERT_EQ(volumes.size(), 2u);
    volumes[0].second.answer({1000, 100});
    // Lets the outdated answer be delivered. The total must still be 0 afterwards, not 1000.
    spin(30ms);
    EXPECT_EQ(state.volumeTotal(), 0);
    volumes[1].second.answer({2000, 500});
    ASSERT_TRUE(waitFor([&] { return state.volumeTotal() == 2000; }));
    EXPECT_EQ(state.volumeAvailable(), 500);
    // (2000 - 500) / 2000, from the figures of the second read.
    EXPECT_DOUBLE_EQ(state.ringFraction(), 0.75);
}

// Uses the state's default work, so the figures come from the volume under the test folder. Their
// values vary by machine; what can be checked is that a total arrives and that the free space
// doesn't exceed it.
TEST_F(OverviewTest, RealVolumeReadOfTheFolder)
{
    SpaceOverviewState state(app.get());
    state.readVolume();
    ASSERT_TRUE(waitFor([&] { return state.volumeTotal() > 0; }));
    EXPECT_GE(state.volumeTotal(), state.volumeAvailable());
}

// --- Overview review on the real engine ---

struct OverviewReviewTest : SpaceFixture {
    // A finished real scan of the folder with the named items ticked.
    std::unique_ptr<SpaceOverviewState> scanned(const QStringList& ticked)
    {
        auto state = std::make_unique<SpaceOverviewState>(app.get());
        state->scan();
        // These helpers return a value, and GoogleTest's ASSERT macros work only in functions
        // returning void. Hence EXPECT here, and the separate guard before the candidates are
        // read.
        EXPECT_TRUE(waitFor([&] { return !state->scanning(); }, 20s));
        EXPECT_TRUE(state->result().has_value()) << state->error().value_or(QString()).toStdString();
        if (state->result())
            for (const SpaceReviewCandidate& c : state->result()->candidates)
                if (ticked.contains(c.entry.name))
                    state->setTicked(c.id(), true);
        return state;
    }
    // `preparing` must already be true when `review()` returns; otherwise the wait below could end
    // before the work had begun. A failed ASSERT leaves this helper but not the calling test.
    void reviewed(SpaceOverviewState& state)
    {
        state.review();
        EXPECT_TRUE(state.preparing());
        ASSERT_TRUE(waitFor([&] { return !state.preparing(); }, 20s));
    }
};

// Each row changes the ticked `setup.dmg` between the scan and the review. One changed item stops
// the whole review: no plan is made, even for the untouched `other.pkg`, and both ticks stay.
TEST_F(OverviewReviewTest, ChangesBeforeTheReviewStopIt)
{
    const QString changedText = QStringLiteral("setup.dmg changed since the review. Scan this folder again.");
    const struct Row {
        const char* what;
        std::function<void(SpaceFixture&)> change;
        // Whether the error should be the "changed since the review" text. A deleted file has to
        // give an error too, but a different one.
        bool partText;
    } rows[] = {
        {"replaced",
         [](SpaceFixture& f) {
             // Renaming another file over the name leaves the path valid but puts a different
             // inode behind it.
             const QString spare = f.at("spare");
             writeFile(spare, "other");
             ASSERT_EQ(::rename(QFile::encodeName(spare).constData(), QFile::encodeName(f.at("setup.dmg")).constData()),
                       0);
         },
         true},
        {"modified", [](SpaceFixture& f) { setModified(f.at("setup.dmg"), 1'500'000'000); }, true},
        {"link",
         [](SpaceFixture& f) {
             ASSERT_TRUE(QFile::remove(f.at("setup.dmg")));
             // The target exists in the same folder, so following the link would find a regular
             // file. The review has to notice the link itself.
             ASSERT_EQ(::symlink("other.pkg", QFile::encodeName(f.at("setup.dmg")).constData()), 0);
         },
         true},
        {"deleted", [](SpaceFixture& f) { ASSERT_TRUE(QFile::remove(f.at("setup.dmg"))); }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Every row starts from fresh files, since the previous one left `setup.dmg` replaced,
        // aged, linked or missing.
        QDir(folder).removeRecursively();
        makeDir(folder);
        write(QStringLiteral("setup.dmg"), "installer");
        write(QStringLiteral("other.pkg"), "package");
        auto state = scanned({QStringLiteral("setup.dmg"), QStringLiteral("other.pkg")});
        row.change(*this);
        reviewed(*state);
        ASSERT_TRUE(state->error().has_value());
        if (row.partText)
            EXPECT_EQ(*state->error(), changedText);
        else
            EXPECT_FALSE(state->error()->contains(QStringLiteral("changed since"))) << state->error()->toStdString();
        EXPECT_FALSE(app->reviewPlan().has_value());
        EXPECT_EQ(state->selected().size(), 2);
    }
}

// Takes a review from the scan to the trash. The engine judges items one by one when the plan is
// committed, so a changed file is refused while the other still goes.
TEST_F(OverviewReviewTest, SuccessHandsThePlanOverInResultOrder)
{
    write(QStringLiteral("setup.dmg"), "small installer");
    // 4000 bytes against the 15 of `setup.dmg`; the larger image is expected first in the plan,
    // although it is named second in the list of ticks.
    write(QStringLiteral("image.iso"), QByteArray(4000, 'i'));
    write(QStringLiteral("keep.pkg"), "kept");
    app->setSheet(AppSheet::duplicates);
    auto state = scanned({QStringLiteral("setup.dmg"), QStringLiteral("image.iso")});
    reviewed(*state);
    EXPECT_FALSE(app->sheet().has_value());
    ASSERT_TRUE(app->reviewPlan().has_value());
    // A plan from the overview carries no extra check at confirmation, unlike one from the
    // duplicate review.
    EXPECT_FALSE(bool(app->reviewValidation));
    const FileOperationPlan plan = *app->reviewPlan();
    EXPECT_EQ(plan.kind, OperationKind::trash);
    ASSERT_EQ(plan.items.size(), 2u);
    EXPECT_EQ(plan.items[0].source, std::optional<QUrl>(fileUrl(at("image.iso"))));
    EXPECT_EQ(plan.items[1].source, std::optional<QUrl>(fileUrl(at("setup.dmg"))));

    // Changed after planning: the engine refuses the item, which stays.
    writeFile(at("setup.dmg"), "other bytes now");
    QFuture<void> committed = app->commitReview(plan);
    ASSERT_TRUE(waitFor([&] { return committed.isFinished(); }, 20s));
    EXPECT_TRUE(QFile::exists(at("setup.dmg")));
    EXPECT_FALSE(QFile::exists(at("image.iso")));
    EXPECT_TRUE(QFile::exists(at("keep.pkg")));
    // One commit leaves one receipt for both items, and the refusal is found in the error of its
    // own item.
    const auto receipts = history();
    ASSERT_EQ(receipts.size(), 1u);
    bool refused = false;
    for (const OperationItemResult& item : receipts[0].items)
        refused = refused || item.error.value_or(QString()).contains(QStringLiteral("changed since the preview"));
    EXPECT_TRUE(refused);
}

// The state is destroyed right after the review starts. The preparation must therefore finish
// without it, still handing the plan to the app model and closing the sheet.
TEST_F(OverviewReviewTest, ReviewEndsAfterTheOverviewWentAway)
{
    write(QStringLiteral("setup.dmg"), "installer");
    app->setSheet(AppSheet::duplicates);
    auto state = scanned({QStringLiteral("setup.dmg")});
    state->review();
    state.reset();
    ASSERT_TRUE(waitFor([&] { return app->reviewPlan().has_value(); }, 20s));
    EXPECT_FALSE(app->sheet().has_value());
}

// --- Duplicates ---

TEST(DuplicateSelectionRule, GroupsOfTwoAndThree)
{
    // Sets of two and three made from fake members, as the selection rule needs no files.
    DuplicateSet two{QString(64, QLatin1Char('a')), 10, {fakeMember("/d/a"), fakeMember("/d/b")}};
    DuplicateSet three{QString(64, QLatin1Char('b')), 10, {fakeMember("/d/x"), fakeMember("/d/y"), fakeMember("/d/z")}};
    const QUrl a = fileUrl("/d/a"), b = fileUrl("/d/b"), x = fileUrl("/d/x"), y = fileUrl("/d/y"), z = fileUrl("/d/z");
    using R = DuplicateReviewState;
    // Unticking is allowed, and ticking is allowed while another member would stay unticked. With
    // x and y ticked in the set of three, z is refused because nothing would be kept, but y can
    // still be toggled off.
    EXPECT_TRUE(R::canToggle(two, a, {}));
    EXPECT_TRUE(R::canToggle(two, b, {}));
    EXPECT_TRUE(R::canToggle(two, a, {a}));
    EXPECT_FALSE(R::canToggle(two, b, {a}));
    EXPECT_TRUE(R::canToggle(three, y, {x}));
    EXPECT_TRUE(R::canToggle(three, z, {x}));
    EXPECT_FALSE(R::canToggle(three, z, {x, y}));
    EXPECT_TRUE(R::canToggle(three, y, {x, y}));

    // Sources follow group order, then entry order, whatever order the ticks came in.
    const QList<QUrl> sources = R::sources({three, two}, {b, z, x});
    // The set of three is passed first, so its x and z come before b, although b was ticked first.
    EXPECT_EQ(sources, (QList<QUrl>{x, z, b}));
    EXPECT_EQ(R::groupsWithTicks({three, two}, {b}).size(), 1u);
}

struct DuplicateTest : SpaceFixture {
    std::deque<std::pair<FileEntry, Held<Result<bool>>>> verifications;
    // Set this before calling `work()` or `scanned()`: it is read when the work is built, and
    // changing it later has no effect on an existing state.
    bool holdVerification = false;

    // Makes two duplicate groups: `a.bin` with `copy.bin`, and the three x files. `c.bin` has the
    // size of the first pair but other bytes, so size alone would wrongly include it.
    DuplicateTest()
    {
        write(QStringLiteral("a.bin"), QByteArray(100, 'a'));
        write(QStringLiteral("copy.bin"), QByteArray(100, 'a'));
        write(QStringLiteral("c.bin"), QByteArray(100, 'c'));
        write(QStringLiteral("x1.txt"), "same x");
        write(QStringLiteral("x2.txt"), "same x");
        write(QStringLiteral("x3.txt"), "same x");
    }
    DuplicateReviewWork work()
    {
        DuplicateReviewWork real = DuplicateReviewWork::real();
        if (!holdVerification)
            return real;
        // Replaces just the verification. The scan stays real, so the groups and their members
        // come from the files on disk.
        real.verify = [this](const std::shared_ptr<const DuplicateScanner>&, const FileEntry& entry, const QString&) {
            verifications.emplace_back(entry, Held<Result<bool>>());
            return verifications.back().second.promise->future();
        };
        return real;
    }
    std::unique_ptr<DuplicateReviewState> scanned()
    {
        auto state = std::make_unique<DuplicateReviewState>(app.get(), work());
        state->scan();
        EXPECT_TRUE(waitFor([&] { return !state->scanning(); }, 20s));
        EXPECT_TRUE(state->result().has_value());
        return state;
    }
    // The reference points into the state's result, so use it before another scan replaces that
    // result.
    const DuplicateSet& groupOf(const DuplicateReviewState& state, const QString& name)
    {
        for (const DuplicateSet& group : state.result()->groups)
            for (const DuplicateMember& member : group.members)
                if (member.name() == name)
                    return group;
        ADD_FAILURE() << "no group holds " << name.toStdString();
        return state.result()->groups.front();
    }
    // Goes straight to `setTicked` without asking `canToggle`, which lets a case tick a whole
    // group.
    void tick(DuplicateReviewState& state, const QString& name, bool on = true)
    {
        state.setTicked(groupOf(state, name), fileUrl(at(name)), on);
    }
    void reviewed(DuplicateReviewState& state)
    {
        state.reviewDuplicates();
        ASSERT_TRUE(waitFor([&] { return !state.verifying(); }, 20s));
    }
};

// Reviews the same scan twice, with a different change to the kept `a.bin` each time. The unticked
// member is verified as well, because removing `copy.bin` is acceptable only while `a.bin` still
// holds the same bytes.
TEST_F(DuplicateTest, AllTickedAndChangedCopies)
{
    auto state = scanned();
    ASSERT_EQ(state->result()->groups.size(), 2u);
    // The rule keeps the boxes from ticking a whole group; the review refuses it anyway.
    EXPECT_EQ(state->reviewTitle(), QStringLiteral("Review 0 Items for Trash"));
    tick(*state, QStringLiteral("copy.bin"));
    EXPECT_FALSE(state->canToggle(groupOf(*state, QStringLiteral("a.bin")), fileUrl(at("a.bin"))));
    EXPECT_EQ(state->reviewTitle(), QStringLiteral("Review 1 Item for Trash"));

    // A kept copy with new bytes of the same size and time: the scan's text.
    rewriteKeepingTime(QStringLiteral("a.bin"), QByteArray(100, 'z'));
    // A change in a group with nothing ticked is not read.
    writeFile(at("x3.txt"), "changed!");
    reviewed(*state);
    EXPECT_EQ(state->error(),
              std::optional<QString>(QStringLiteral("a.bin changed since the scan. Scan again before removing copies.")));
    EXPECT_FALSE(app->reviewPlan().has_value());

    // A kept copy with a new time: the scanner's change error.
    setModified(at("a.bin"), 1'500'000'000);
    reviewed(*state);
    // The new time is caught before the contents matter, so this text differs from the one above
    // although the bytes are wrong as well.
    EXPECT_EQ(state->error(),
              std::optional<QString>(QStringLiteral("a.bin changed during the scan; it was skipped.")));
    EXPECT_FALSE(app->reviewPlan().has_value());
}

TEST_F(DuplicateTest, WholeGroupTickedIsRefused)
{
    auto state = scanned();
    // The boxes would disable the third; the state itself takes what it is given.
    tick(*state, QStringLiteral("x1.txt"));
    tick(*state, QStringLiteral("x2.txt"));
    tick(*state, QStringLiteral("x3.txt"));
    tick(*state, QStringLiteral("copy.bin"));
    // Three ticks cover the x group completely and one is in the other group. That last choice
    // would be fine alone, but a single full group refuses the review as a whole.
    EXPECT_EQ(state->selected().size(), 4);
    reviewed(*state);
    EXPECT_EQ(state->error(), std::optional<QString>(QStringLiteral("Keep at least one original in every duplicate group.")));
    EXPECT_FALSE(app->reviewPlan().has_value());
}

// The review works from the ticks as they were when it began. Changing them while a check is held
// must affect neither the files verified nor the plan.
TEST_F(DuplicateTest, OneSnapshotServesTheWholeReview)
{
    holdVerification = true;
    auto state = scanned();
    tick(*state, QStringLiteral("x1.txt"));
    state->reviewDuplicates();
    ASSERT_TRUE(waitFor([&] { return !verifications.empty(); }));
    // While the first check is held: untick x1 and tick copy.bin of the other group.
    tick(*state, QStringLiteral("x1.txt"), false);
    tick(*state, QStringLiteral("copy.bin"));
    size_t answered = 0;
    // An answer can lead to the next check, so the loop waits for either a new held verification
    // or the end of the review. If neither comes, `waitFor` gives false and the loop ends rather
    // than hanging.
    while (state->verifying() && waitFor([&] { return verifications.size() > answered || !state->verifying(); })) {
        while (answered < verifications.size())
            verifications[answered++].second.answer(true);
        spin(5ms);
    }
    // Only x1's group was checked; the plan holds x1 alone.
    for (const auto& [entry, held] : verifications)
        EXPECT_TRUE(entry.name.startsWith(QStringLiteral("x"))) << entry.name.toStdString();
    // `x1`, `x2` and `x3`: the ticked copy and the two that are kept.
    EXPECT_EQ(verifications.size(), 3u);
    ASSERT_TRUE(app->reviewPlan().has_value());
    ASSERT_EQ(app->reviewPlan()->items.size(), 1u);
    EXPECT_EQ(app->reviewPlan()->items[0].source, std::optional<QUrl>(fileUrl(at("x1.txt"))));
    EXPECT_TRUE(bool(app->reviewValidation));
}

// Checks the second line of defence: the duplicate plan carries a validation that runs at
// confirmation, after the review has already passed.
TEST_F(DuplicateTest, ConfirmationChecksEveryMemberAgain)
{
    app->setSheet(AppSheet::duplicates);
    auto state = scanned();
    tick(*state, QStringLiteral("copy.bin"));
    tick(*state, QStringLiteral("x2.txt"));
    tick(*state, QStringLiteral("x3.txt"));
    reviewed(*state);
    ASSERT_TRUE(app->reviewPlan().has_value()) << state->error().value_or(QString()).toStdString();
    EXPECT_FALSE(app->sheet().has_value());
    // Group order (the larger group first), then entry order.
    const FileOperationPlan plan = *app->reviewPlan();
    QList<QUrl> sources;
    for (const FileOperationItem& item : plan.items)
        sources.append(*item.source);
    const QList<QUrl> expected = DuplicateReviewState::sources(state->result()->groups, state->selected());
    EXPECT_EQ(sources, expected);
    // Without this, two empty lists would also compare equal above.
    ASSERT_EQ(sources.size(), 3);

    // The kept a.bin gets other bytes, same size and time: the confirmation refuses the plan.
    rewriteKeepingTime(QStringLiteral("a.bin"), QByteArray(100, 'q'));
    // The future finishes when the plan is refused as well, so the outcome has to be read from the
    // error message and the files.
    QFuture<void> committed = app->commitReview(plan);
    ASSERT_TRUE(waitFor([&] { return committed.isFinished(); }, 20s));
    EXPECT_EQ(app->errorMessage(),
              std::optional<QString>(QStringLiteral("a.bin changed while reviewing. Scan again before removing copies.")));
    // The refusal covers the whole plan. The x files were unchanged, yet they stay too, and no
    // receipt is written, unlike the overview's item-by-item refusal.
    EXPECT_TRUE(QFile::exists(at("copy.bin")));
    EXPECT_TRUE(QFile::exists(at("x2.txt")));
    EXPECT_TRUE(history().empty());
}

// The counterpart to the refused confirmation: with nothing changed in between, the validation
// passes and just the ticked copy leaves the folder.
TEST_F(DuplicateTest, ConfirmedCopiesGoToTheTrash)
{
    auto state = scanned();
    tick(*state, QStringLiteral("copy.bin"));
    reviewed(*state);
    ASSERT_TRUE(app->reviewPlan().has_value());
    QFuture<void> committed = app->commitReview(*app->reviewPlan());
    ASSERT_TRUE(waitFor([&] { return committed.isFinished(); }, 20s));
    EXPECT_FALSE(QFile::exists(at("copy.bin")));
    EXPECT_TRUE(QFile::exists(at("a.bin")));
    EXPECT_TRUE(QFile::exists(at("c.bin")));
    ASSERT_EQ(history().size(), 1u);
    EXPECT_EQ(history()[0].status, OperationStatus::completed);
}

TEST_F(DuplicateTest, StopAndClose)
{
    holdVerification = true;
    // Built directly because `scanned()` waits for the scan to end, and this case needs to stop
    // one that has just started.
    auto state = std::make_unique<DuplicateReviewState>(app.get(), work());
    app->setSheet(AppSheet::duplicates);
    state->scan();
    state->stop();
    EXPECT_FALSE(state->scanning());
    EXPECT_FALSE(state->error().has_value());
    // The stopped scan may still be running on a worker. Once both pools are idle and the event
    // loop has been spun, a late result would have arrived, so its absence means it was dropped.
    ASSERT_TRUE(waitFor([&] {
        return blockingPool()->activeThreadCount() == 0 && QThreadPool::globalInstance()->activeThreadCount() == 0;
    }));
    spin(20ms);
    EXPECT_FALSE(state->result().has_value());

    // `holdVerification` is still set, so the new state's verification will be held too.
    state = scanned();
    tick(*state, QStringLiteral("copy.bin"));
    state->reviewDuplicates();
    // Close does nothing while the copies are verified.
    state->close();
    EXPECT_EQ(app->sheet(), std::optional<AppSheet>(AppSheet::duplicates));
    ASSERT_TRUE(waitFor([&] { return !verifications.empty(); }));
    // A failed check, as if `a.bin` had gone missing, ends the verification with an error. Closing
    // then works again and takes the sheet away.
    verifications[0].second.answer(Error::posix(ENOENT, at("a.bin")));
    ASSERT_TRUE(waitFor([&] { return !state->verifying(); }));
    EXPECT_TRUE(state->error().has_value());
    state->close();
    EXPECT_FALSE(app->sheet().has_value());
}

} // namespace
} // namespace dozi::test
