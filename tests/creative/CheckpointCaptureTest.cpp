/*
 * Drives the checkpoint service against real folders in a temporary directory and checks what it
 * records, what it omits and with which reason, and what reaches the store. Each test builds a
 * tree under one root folder, runs a capture through the fixture's helpers, and reads entries and
 * omissions back by path. A fake clock, observer hooks and a fake fork reader go in through the
 * service's environment, so a test can change a file, move time or cancel at an exact point of the
 * walk or hash. The later tests also list, remove and damage saved records, and compare a
 * checkpoint with the folder as it is now. They rely on every service of a test sharing the
 * fixture's store.
 */
#include "creative/FolderCheckpointService.h"

#include "CreativeTestSupport.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <set>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace dozi;
using namespace dozi::test;
using Service = FolderCheckpointService;

namespace {

// The arguments are, in order, the number of entries, the bytes for one file, the bytes hashed in
// all, and the seconds a capture may take. Here that is 32 MiB a file, 1 GiB in all and ten
// minutes, well above what the tests write, so any limit that shows up comes from the test itself.
const CheckpointLimits roomy(20000, 32 << 20, qint64(1) << 30, 600);

// The system calls below take the returned temporary as a C string, which stays valid until the
// end of the full expression.
QByteArray local(const QString& path) { return QFile::encodeName(path); }

// A failing ASSERT returns from this helper only, so the calling test carries on with the failure
// recorded.
void makeLink(const QString& target, const QString& link) { ASSERT_EQ(::symlink(local(target), local(link)), 0); }

// Omissions by path, entries by path.
std::map<QString, QString> omissionsOf(const FolderCheckpoint& checkpoint)
{
    // A path that occurred twice would collapse to its last reason, so tests that care about
    // duplicates check the size of the omission vector as well.
    std::map<QString, QString> result;
    for (const CheckpointOmission& omission : checkpoint.omissions)
        result[omission.path] = omission.reason;
    return result;
}

std::map<QString, CheckpointEntry> entriesOf(const FolderCheckpoint& checkpoint)
{
    std::map<QString, CheckpointEntry> result;
    for (const CheckpointEntry& entry : checkpoint.entries)
        result[entry.path] = entry;
    return result;
}

// A fork for every file of exactly five bytes: "0123456789".
class FiveByteFiles : public ResourceForkReader {
public:
    // The file's length alone decides whether it has a fork, so a test turns the fork on or off by
    // what it writes: "hello" has one, "world!" does not. An empty optional means no fork, which
    // is different from an error.
    Result<std::optional<qint64>> size(int fd) const override
    {
        struct stat st;
        if (::fstat(fd, &st) != 0)
            return lastPosixError();
        return st.st_size == 5 ? std::optional<qint64>(10) : std::nullopt;
    }
    Result<QByteArray> read(int, qint64 offset, qint64 count) const override
    {
        // mid() clamps at the end, so a read at offset 8 for 10 bytes gives "89" and one at offset
        // 10 gives an empty array.
        return QByteArray("0123456789").mid(offset, count);
    }
};

// Passed to the service as a plain pointer, so it must outlive the capture. A hook left unset is
// skipped, which lets a test fill in only the one it needs.
struct Hooks : Service::Observer {
    std::function<void(const QUrl&)> onRoot;
    std::function<void(const QUrl&, qint64)> onChunk;
    void rootEntryRead(const QUrl& root) override { if (onRoot) onRoot(root); }
    void chunkRead(const QUrl& file, qint64 total) override { if (onChunk) onChunk(file, total); }
};

// A steady clock the test moves.
struct FakeClock {
    std::shared_ptr<std::chrono::steady_clock::time_point> now =
        std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::hours(1));
    // Runs before the time is returned, so a callback that advances the clock already affects the
    // read that triggered it.
    std::function<void()> onRead;
    Service::Clock clock()
    {
        // The lambda captures this, so the FakeClock must stay alive and in place while a service
        // may still read the clock.
        return [this] {
            if (onRead)
                onRead();
            return *now;
        };
    }
    void advance(std::chrono::seconds by) { *now += by; }
};

class CheckpointCapture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // If this or the check after it fails fatally, GoogleTest does not run the test body, so
        // tests may dereference the store without checking it.
        store = openDataStore(QStringLiteral("capture.sqlite"));
        ASSERT_TRUE(store);
        makeDir(tree.file(QStringLiteral("root")));
    }

    QString at(const QString& relative = {}) const
    {
        return relative.isEmpty() ? tree.file(QStringLiteral("root")) : tree.file(QStringLiteral("root/") + relative);
    }

    // Builds a new service for each call over the shared store, so records from earlier captures
    // in the same test remain. Tests that expect a failure use this form, because it hands the
    // Result back unjudged.
    Result<FolderCheckpoint> capture(const CheckpointLimits& limits = roomy, Service::Environment environment = {},
                                     const CancellationFlag& cancellation = {})
    {
        Service service(*store, std::move(environment));
        return service.capture(fileUrl(at()), QStringLiteral("Test"), limits, cancellation);
    }

    // For captures that should succeed. ASSERT macros need a void function, so a failure is
    // reported without stopping the test and an empty checkpoint is returned; callers check sizes
    // with ASSERT before they index into it.
    FolderCheckpoint captured(const CheckpointLimits& limits = roomy, Service::Environment environment = {})
    {
        Result<FolderCheckpoint> result = capture(limits, std::move(environment));
        if (!result.ok()) {
            ADD_FAILURE() << result.error().text().toStdString();
            return {};
        }
        return std::move(result).value();
    }

    TempDir tree;
    // Held by pointer so that a test can close the store and open it again.
    std::unique_ptr<SQLiteStore> store;
};

} // namespace

TEST_F(CheckpointCapture, WalkRecordsWhatItMayAndSaysWhyForTheRest)
{
    // One tree and the exact outcome expected of it: every path recorded and every path omitted
    // with its reason. Anything extra fails as surely as anything missing.
    struct Row {
        const char* what;
        std::function<void(const QString& root)> build;
        std::set<QString> entries;
        std::map<QString, QString> omissions;
        qint64 maximumEntries = 20000;
    };
    const auto files = [](const QString& root, std::initializer_list<const char*> names) {
        for (const char* name : names)
            writeFile(root + QLatin1Char('/') + QLatin1String(name), "data");
    };
    const QString kind = Service::excludedKindText();
    const QString sourceControl = Service::excludedFolderText();
    // The first two rows mark the edge of the entry limit. Three files under a limit of 3 are all
    // recorded, yet the checkpoint still says the budget was reached, against "."; under a limit
    // of 4 nothing is omitted. Meeting the limit exactly therefore counts as reaching it.
    const std::vector<Row> rows = {
        {"three files at three names", [&](const QString& r) { files(r, {"a", "b", "c"}); },
         {"a", "b", "c"}, {{".", Service::budgetReachedText()}}, 3},
        {"three files at four names", [&](const QString& r) { files(r, {"a", "b", "c"}); }, {"a", "b", "c"}, {}, 4},
        {"empty root", [](const QString&) {}, {}, {}},
        {"empty subfolder", [](const QString& r) { makeDir(r + "/empty"); }, {"empty"}, {}},
        {"links and a FIFO",
         [&](const QString& r) {
             // The link targets are recorded under their own names while the links are omitted,
             // which shows that links are neither followed nor taken for what they point to.
             files(r, {"target"});
             makeDir(r + "/dir");
             makeLink(r + "/target", r + "/file-link");
             makeLink(r + "/dir", r + "/dir-link");
             ASSERT_EQ(::mkfifo(local(r + "/fifo"), 0600), 0);
         },
         {"target", "dir"}, {{"file-link", kind}, {"dir-link", kind}, {"fifo", kind}}},
        {"hidden and source control",
         [&](const QString& r) {
             files(r, {".hidden"});
             makeDir(r + "/.git");
             files(r + "/.git", {"HEAD"});
             makeDir(r + "/sub");
             // A plain file called .git is recorded; only the folder of that name is left out.
             // Likewise Node_Modules is walked and node_modules is not, so the match is
             // case-sensitive, and the row needs a file system that keeps the two apart.
             files(r + "/sub", {".git"});
             makeDir(r + "/node_modules");
             makeDir(r + "/Node_Modules");
             files(r + "/Node_Modules", {"x.js"});
         },
         {".hidden", "sub", "sub/.git", "Node_Modules", "Node_Modules/x.js"},
         {{".git", sourceControl}, {"node_modules", sourceControl}}},
        {"names that are not UTF-8",
         [&](const QString& r) {
             files(r, {"plain"});
             // The raw byte is appended after the path has been encoded and the file is made with
             // open(), so the name on disk holds exactly that byte. The two names differ only
             // there and must stay two separate entries.
             for (const char* raw : {"/caf\xe9", "/caf\xe8"})
             {
                 const int fd = ::open((local(r) + raw).constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
                 ASSERT_GE(fd, 0);
                 ::close(fd);
             }
         },
         // Recorded by their bytes, shown with the stray byte escaped.
         {"plain", "caf%E9", "caf%E8"}, {}},
        // Folders named like another system's packages are ordinary folders here.
        {"package-like names and downloads",
         [&](const QString& r) {
             makeDir(r + "/X.APP");
             makeDir(r + "/Lib.photoslibrary");
             files(r + "/Lib.photoslibrary", {"db"});
             makeDir(r + "/b.tmp");
             files(r, {"a.mp4.part", "c.pkg"});
         },
         {"c.pkg", "X.APP", "Lib.photoslibrary", "Lib.photoslibrary/db"}, {{"b.tmp", kind}, {"a.mp4.part", kind}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Every row starts from an empty root, otherwise files of the row before would show up in
        // its entries.
        removeTree(at());
        makeDir(at());
        row.build(at());
        const FolderCheckpoint checkpoint = captured(CheckpointLimits(row.maximumEntries, 1 << 20, 1 << 30, 600));
        std::set<QString> paths;
        for (const CheckpointEntry& entry : checkpoint.entries) {
            paths.insert(entry.path);
            // Files must have a digest and folders must not; no row here comes near the byte
            // limits, so a missing digest would be an error.
            EXPECT_EQ(entry.digest.has_value(), !entry.isDirectory) << entry.path.toStdString();
        }
        EXPECT_EQ(paths, row.entries);
        EXPECT_EQ(omissionsOf(checkpoint), row.omissions);
        // Coverage counts as partial exactly when something was omitted, even if that was an
        // excluded folder and not a limit.
        EXPECT_EQ(checkpoint.hasPartialCoverage(), !row.omissions.empty());
    }
}

// A capture of a folder with /proc mounted inside hashes none of the kernel's files: the
// mount is recorded as excluded, like any item that is not local content.
TEST_F(CheckpointCapture, APseudoFileSystemInsideIsNotEntered)
{
    writeFile(at(QStringLiteral("a.txt")), "a");
    makeDir(at(QStringLiteral("proc")));
    const QByteArray target = QFile::encodeName(at(QStringLiteral("proc")));
    // Mounting needs privileges that an ordinary test run lacks, so a refusal skips the test and
    // does not fail it.
    if (::mount("proc", target.constData(), "proc", 0, nullptr) != 0)
        GTEST_SKIP() << "cannot mount proc here (needs root): " << std::strerror(errno);
    // The result is only kept here and judged after the unmount, because a failing ASSERT would
    // return with proc still mounted inside the temporary tree.
    Result<FolderCheckpoint> checkpoint = capture();
    ::umount2(target.constData(), MNT_DETACH);
    ASSERT_TRUE(checkpoint.ok()) << checkpoint.error().text().toStdString();
    // The mount point is not an entry either: it appears once, as an omission, and nothing below
    // it is named.
    ASSERT_EQ(checkpoint->entries.size(), 1u);
    EXPECT_EQ(checkpoint->entries[0].path, QStringLiteral("a.txt"));
    ASSERT_EQ(checkpoint->omissions.size(), 1u);
    EXPECT_EQ(checkpoint->omissions[0].path, QStringLiteral("proc"));
    EXPECT_EQ(checkpoint->omissions[0].reason, Service::excludedKindText());
}

TEST_F(CheckpointCapture, DepthLimitAtTheHundredAndTwentyEighthLevel)
{
    QString path = at();
    // Makes two levels more than the first one refused, so the test also shows that nothing
    // beneath the refused folder is reported.
    for (int level = 1; level <= 130; ++level) {
        path += QStringLiteral("/d");
        ASSERT_EQ(::mkdir(local(path), 0700), 0) << level;
    }
    const FolderCheckpoint checkpoint = captured();
    // Levels 1 to 127 are entries. Level 128 is the single omission, whose path is 127 times "d/"
    // and a last "d"; levels 129 and 130 appear nowhere.
    ASSERT_EQ(checkpoint.entries.size(), 127u);
    EXPECT_EQ(checkpoint.entries.back().path, QStringLiteral("d/").repeated(126) + QStringLiteral("d"));
    ASSERT_EQ(checkpoint.omissions.size(), 1u);
    EXPECT_EQ(checkpoint.omissions[0].path, QStringLiteral("d/").repeated(127) + QStringLiteral("d"));
    EXPECT_EQ(checkpoint.omissions[0].reason, Service::depthLimitText());
}

TEST_F(CheckpointCapture, HashesTheTaggedDataAndFork)
{
    writeFile(at("empty"), "");
    writeFile(at("hello"), "hello");
    std::map<QString, CheckpointEntry> plain = entriesOf(captured());
    // These fixed values pin the exact bytes fed to the hash. A change to that layout fails here,
    // and digests in checkpoints saved before it would no longer match unchanged files.
    EXPECT_EQ(plain["empty"].digest, QStringLiteral("a7b3c34912862d7a96e31138c954bd16b4591dde639c72fc48896298c7af3d6d"));
    EXPECT_EQ(plain["hello"].digest, QStringLiteral("309ec4587f92c70c90771ba71316a4ab5be9143fc79451ef4b033ea96df04873"));

    // The environment takes the clock, the fork reader and the observer in that order; the empty
    // clock and null observer are accepted as not supplied.
    Service::Environment withFork{{}, std::make_shared<FiveByteFiles>(), nullptr};
    const FolderCheckpoint forked = captured(roomy, withFork);
    EXPECT_EQ(entriesOf(forked)["hello"].digest,
              QStringLiteral("d9ecd3a05d1d92599eeae76512b0b972ac7363ee921c180a66c0ef630300ef53"));
    // 5 bytes of data in "hello" plus 10 of its fork; the empty file adds nothing.
    EXPECT_EQ(forked.hashedBytes, 15);

    // The fork's 10 bytes come off the shared budget: with 21 bytes a 6-byte file still fits
    // beside "hello", with 20 only one of them does, whichever is read first.
    removeTree(at("empty"));
    // Six bytes long on purpose, since a five-byte file would get a fork of its own and upset the
    // sums below.
    writeFile(at("world"), "world!");
    EXPECT_EQ(captured(CheckpointLimits(100, 100, 21, 600), withFork).hashedBytes, 21);
    // If "hello" is read first it uses 15 bytes and leaves 5, too few for 6. If "world" is first
    // it leaves 14, too few for 15. Either way one file is omitted, so the test does not depend on
    // directory order.
    const FolderCheckpoint tight = captured(CheckpointLimits(100, 100, 20, 600), withFork);
    ASSERT_EQ(tight.omissions.size(), 1u);
    EXPECT_EQ(tight.omissions[0].reason, Service::overBudgetText());
}

TEST_F(CheckpointCapture, ByteBudgetsLeaveMetadataOnly)
{
    writeFile(at("empty"), "");
    writeFile(at("big"), QByteArray(100, 'b'));
    for (const char* name : {"s1", "s2", "s3"})
        writeFile(at(QLatin1String(name)), QByteArray(10, 's'));

    // With a limit of 0 bytes a file, the empty file still fits and gets its digest. The other
    // four are kept as entries without one, each with an omission.
    const FolderCheckpoint noFileBytes = captured(CheckpointLimits(100, 0, 1 << 20, 600));
    for (const CheckpointEntry& entry : noFileBytes.entries)
        EXPECT_EQ(entry.digest.has_value(), entry.path == QLatin1String("empty")) << entry.path.toStdString();
    EXPECT_EQ(noFileBytes.omissions.size(), 4u);
    for (const CheckpointOmission& omission : noFileBytes.omissions)
        EXPECT_EQ(omission.reason, Service::overBudgetText());

    // 50 bytes in all: the 100-byte file never fits, the small ones always do.
    const FolderCheckpoint shared = captured(CheckpointLimits(100, 1000, 50, 600));
    const std::map<QString, CheckpointEntry> entries = entriesOf(shared);
    EXPECT_FALSE(entries.at("big").digest.has_value());
    EXPECT_EQ(entries.at("big").size, 100);
    for (const char* name : {"s1", "s2", "s3", "empty"})
        EXPECT_TRUE(entries.at(QLatin1String(name)).digest.has_value()) << name;
    EXPECT_EQ(shared.hashedBytes, 30);
    EXPECT_EQ(omissionsOf(shared), (std::map<QString, QString>{{"big", Service::overBudgetText()}}));
}

TEST_F(CheckpointCapture, FilesThatChangeOrRunOutOfTimeMidHash)
{
    // Large enough to need more than one read, so the first chunk callback arrives while part of
    // the file is still to be hashed.
    const QByteArray twoChunks(3 * 1024 * 1024, 'z');
    struct Row {
        const char* what;
        // Runs once, from inside the hash of "big", and decides which of the later checks must
        // reject the file.
        std::function<void(const QString& path)> act;
        QString reason;
    };
    // Shared by all rows. The first one moves it 1000 seconds on, which does not harm the others
    // because each capture sets its deadline from the clock when it starts.
    FakeClock fake;
    const std::vector<Row> rows = {
        {"clock past the deadline", [&](const QString&) { fake.advance(std::chrono::seconds(1000)); },
         Service::timeBudgetFileText()},
        {"grown",
         [](const QString& path) {
             QFile f(path);
             ASSERT_TRUE(f.open(QIODevice::Append));
             f.write("more");
         },
         QStringLiteral("big changed during inspection. Try again.")},
        {"truncated", [](const QString& path) { ASSERT_EQ(::truncate(local(path), 1024 * 1024), 0); },
         Service::truncatedText()},
        {"replaced",
         [&](const QString& path) {
             // The rename puts a different file at the path while the old one is still being read.
             // It also takes "other" out of the root, so "big" remains the only entry.
             writeFile(at("other"), "other");
             ASSERT_EQ(::rename(local(at("other")), local(path)), 0);
         },
         QStringLiteral("The file’s directory entry changed during inspection.")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        writeFile(at("big"), twoChunks);
        bool acted = false;
        Hooks hooks;
        hooks.onChunk = [&](const QUrl& file, qint64) {
            // Without the flag the action would repeat on later chunks, for example appending
            // again or renaming a second file into place.
            if (!acted && urlName(file) == QLatin1String("big")) {
                acted = true;
                row.act(at("big"));
            }
        };
        const FolderCheckpoint checkpoint = captured(roomy, {fake.clock(), nullptr, &hooks});
        ASSERT_EQ(checkpoint.entries.size(), 1u);
        EXPECT_EQ(checkpoint.entries[0].path, QStringLiteral("big"));
        // The size is the one seen before the file was changed, since the entry is kept as
        // metadata when its hash is given up.
        EXPECT_EQ(checkpoint.entries[0].size, twoChunks.size());
        EXPECT_FALSE(checkpoint.entries[0].digest.has_value());
        ASSERT_FALSE(checkpoint.omissions.empty());
        // Only the first omission is compared, so a row may carry others after it.
        EXPECT_EQ(checkpoint.omissions[0], (CheckpointOmission{QStringLiteral("big"), row.reason}));
        // Bytes already read from an abandoned file do not count as hashed.
        EXPECT_EQ(checkpoint.hashedBytes, 0);
    }
}

TEST_F(CheckpointCapture, RefusedRoots)
{
    const QString linked = tree.file(QStringLiteral("linked"));
    makeLink(at(), linked);
    writeFile(at("file"), "x");
    makeDir(at("sub"));
    // The linked path ends in a real folder but reaches it through a symbolic link, which is
    // enough to refuse it. The last two show that pseudo file systems are refused as a root, at
    // their top and further down. All cases give the same error, so a caller cannot tell them
    // apart by text.
    QStringList refused = {QStringLiteral("/"), QDir::homePath(), linked + QStringLiteral("/sub"), at("file"),
                           QStringLiteral("/proc"), QStringLiteral("/sys/kernel")};
    for (const QString& path : refused) {
        SCOPED_TRACE(path.toStdString());
        Result<FolderCheckpoint> result =
            Service(*store).capture(fileUrl(path), QStringLiteral("x"), roomy);
        ASSERT_FALSE(result.ok());
        EXPECT_TRUE(result.error().isFileOperation(Error::FileOperationCase::invalid));
        EXPECT_EQ(result.error().text(), Service::rootRefusedText());
    }

    Hooks swap;
    // Swaps the root for a new empty folder of the same name just after its entry was read. The
    // path still resolves, so the capture has to notice that it is no longer the same folder.
    swap.onRoot = [&](const QUrl&) {
        ASSERT_EQ(::rename(local(at()), local(tree.file(QStringLiteral("moved")))), 0);
        makeDir(at());
    };
    Result<FolderCheckpoint> swapped = capture(roomy, {{}, nullptr, &swap});
    ASSERT_FALSE(swapped.ok());
    EXPECT_EQ(swapped.error().text(), Service::rootChangedText());
    // Neither the refused roots nor the swapped one may leave a record behind.
    EXPECT_TRUE(store->keys(FolderCheckpoint::recordPrefix())->isEmpty());
}

TEST_F(CheckpointCapture, CancellationSavesNothing)
{
    writeFile(at("big"), QByteArray(3 * 1024 * 1024, 'c'));
    writeFile(at("small"), "s");

    CancellationFlag before;
    before.cancel();
    EXPECT_TRUE(capture(roomy, {}, before).error().isCancelled());

    CancellationFlag inHash;
    Hooks hooks;
    // Cancels on whichever file is read first, so the outcome does not depend on the order of the
    // two.
    hooks.onChunk = [&](const QUrl&, qint64) { inHash.cancel(); };
    EXPECT_TRUE(capture(roomy, {{}, nullptr, &hooks}, inHash).error().isCancelled());

    // Cancelled in the budget test before the first name, which also ends the walk there: the
    // walk returns whole and only the capture's own check after it sees the cancellation.
    CancellationFlag after;
    FakeClock fake;
    int reads = 0;
    fake.onRead = [&] {
        // The second read moves the clock beyond the 600 seconds allowed and cancels at once. The
        // walk then stops for lack of time, and a capture that did not look at the flag again
        // would be saved as a partial checkpoint.
        if (++reads == 2) {  // the deadline, then the budget test
            fake.advance(std::chrono::seconds(1000));
            after.cancel();
        }
    };
    EXPECT_TRUE(capture(roomy, {fake.clock(), nullptr, nullptr}, after).error().isCancelled());
    // Confirms that the callback struck where intended. If the service came to read the clock more
    // often before the first name, the count would differ and the test would need adjusting.
    EXPECT_EQ(reads, 2);

    EXPECT_TRUE(store->keys(FolderCheckpoint::recordPrefix())->isEmpty());
}

TEST_F(CheckpointCapture, NamesListsAndRemoval)
{
    writeFile(at("a"), "a");
    Service service(*store);
    // A name of blanks only is replaced by a default, while one with other characters keeps its
    // surrounding spaces, as the next capture shows.
    Result<FolderCheckpoint> blank = service.capture(fileUrl(at()), QStringLiteral("   "), roomy);
    ASSERT_TRUE(blank.ok());
    EXPECT_EQ(blank->name, QStringLiteral("Checkpoint"));
    Result<FolderCheckpoint> spaced = service.capture(fileUrl(at()), QStringLiteral(" a "), roomy);
    ASSERT_TRUE(spaced.ok());
    EXPECT_EQ(spaced->name, QStringLiteral(" a "));

    Result<std::vector<FolderCheckpoint>> listed = service.list(fileUrl(at()));
    ASSERT_TRUE(listed.ok());
    ASSERT_EQ(listed->size(), 2u);
    // Lists run from newest to oldest.
    EXPECT_EQ((*listed)[0].id, spaced->id);
    EXPECT_EQ((*listed)[1].id, blank->id);
    // Listing a parent folder does not bring in the checkpoints of folders inside it.
    EXPECT_TRUE(service.list(fileUrl(tree.path()))->empty());

    // A root stored with a trailing slash belongs to the same folder.
    QJsonObject slashed = blank->toJson();
    // A new id with a matching key makes this a third record; with the old id it would overwrite
    // the first one.
    slashed.insert(QStringLiteral("id"), uuidText(QUuid::createUuid()));
    slashed.insert(QStringLiteral("root"), urlRecordText(fileUrl(at())) + QLatin1Char('/'));
    slashed.insert(QStringLiteral("createdAt"), blank->createdAt.sinceReference - 10);
    ASSERT_TRUE(store->saveBytes(QJsonDocument(slashed).toJson(),
                                 FolderCheckpoint::recordPrefix() + slashed.value(QStringLiteral("id")).toString()).ok());
    ASSERT_EQ(service.list(fileUrl(at()))->size(), 3u);

    ASSERT_TRUE(service.remove(blank->id).ok());
    // Removing a record that is already gone succeeds, so the call can be repeated.
    ASSERT_TRUE(service.remove(blank->id).ok());
    EXPECT_EQ(service.list(fileUrl(at()))->size(), 2u);

    // Damaged records hide none of the others, and a capture made afterwards is listed too.
    const QString broken = FolderCheckpoint::recordPrefix() + QStringLiteral("broken");
    const QString elsewhere = FolderCheckpoint::recordPrefix() + QStringLiteral("elsewhere");
    const QString cut = FolderCheckpoint::recordPrefix() + QStringLiteral("cut");
    QJsonObject otherRoot = spaced->toJson();
    // Without its entries the record cannot be loaded, but its root and name can still be read, so
    // it can be tied to one folder.
    otherRoot.remove(QStringLiteral("entries"));
    otherRoot.insert(QStringLiteral("root"), urlRecordText(fileUrl(tree.path())));
    // Valid JSON with an id of the wrong type, whereas the record cut to 40 bytes is not even
    // complete JSON. Neither gives a readable root.
    ASSERT_TRUE(store->saveBytes("{\"id\": 3}", broken).ok());
    ASSERT_TRUE(store->saveBytes(QJsonDocument(otherRoot).toJson(), elsewhere).ok());
    ASSERT_TRUE(store->saveBytes(QJsonDocument(spaced->toJson()).toJson().left(40), cut).ok());
    Result<FolderCheckpoint> later = service.capture(fileUrl(at()), QStringLiteral("later"), roomy);
    ASSERT_TRUE(later.ok());
    ASSERT_EQ(service.list(fileUrl(at()))->size(), 3u);
    EXPECT_EQ(service.list(fileUrl(at()))->front().id, later->id);
    // A damaged record whose folder is unknown is reported for every folder asked about here,
    // while "elsewhere" appears only under the folder it names.
    EXPECT_EQ(*service.damagedKeys(fileUrl(at())), (QStringList{broken, cut}));
    EXPECT_EQ(*service.damagedKeys(fileUrl(tree.path())), (QStringList{broken, cut, elsewhere}));
    // Before a removal each record is named: a folder's view lists its own damaged records and
    // those whose folder cannot be read, and says which is which.
    const QString otherName = otherRoot.value(QStringLiteral("name")).toString();
    EXPECT_EQ(*service.damagedRecords(fileUrl(tree.path())),
              (std::vector<DamagedCheckpoint>{
                  {broken, QStringLiteral("Record broken, whose folder cannot be read")},
                  {cut, QStringLiteral("Record cut, whose folder cannot be read")},
                  {elsewhere, QStringLiteral("“%1” of this folder").arg(otherName)}}));
    // Asking to remove a healthy record as damaged reports success but leaves it alone, which the
    // unchanged count of 3 below confirms.
    ASSERT_TRUE(service.removeDamaged(FolderCheckpoint::recordKey(later->id)).ok());
    ASSERT_TRUE(service.removeDamaged(broken).ok());
    EXPECT_EQ(service.list(fileUrl(at()))->size(), 3u);
    EXPECT_EQ(*service.damagedKeys(fileUrl(at())), (QStringList{cut}));
}

TEST_F(CheckpointCapture, CompareRescansWithTheCheckpointsOwnLimits)
{
    writeFile(at("doc.txt"), "first");
    writeFile(at("keep.txt"), "same");
    Service service(*store);
    Result<FolderCheckpoint> checkpoint = service.capture(fileUrl(at()), QStringLiteral("x"), roomy);
    ASSERT_TRUE(checkpoint.ok());

    // Versions on both sides of the supported one are refused with the same text, before any
    // comparison is made.
    for (qint64 version : {0, 2}) {
        FolderCheckpoint other = *checkpoint;
        other.schemaVersion = version;
        Result<CheckpointComparison> refused = service.compare(other);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().text(), Service::newerFormatText());
    }

    // Same length as "first", so the size gives nothing away and only the digest can reveal the
    // edit.
    writeFile(at("doc.txt"), "Fir5t");
    Result<CheckpointComparison> edited = service.compare(*checkpoint);
    ASSERT_TRUE(edited.ok());
    EXPECT_EQ(edited->current.name, QStringLiteral("Current folder"));
    ASSERT_EQ(edited->changes.size(), 1u);
    EXPECT_EQ(edited->changes[0].path, QStringLiteral("doc.txt"));
    EXPECT_EQ(edited->changes[0].detail, CheckpointChange::digestDiffersText());
    EXPECT_EQ(edited->verifiedUnchangedCount, 1);
    // The rescan behind a comparison is not saved: the store still holds just the one checkpoint.
    EXPECT_EQ(store->keys(FolderCheckpoint::recordPrefix())->size(), 1);

    // Nothing hashed, nothing touched, read back through a reopened store: all unverified.
    Result<FolderCheckpoint> metadataOnly =
        service.capture(fileUrl(at()), QStringLiteral("y"), CheckpointLimits(100, 0, 1 << 20, 600));
    ASSERT_TRUE(metadataOnly.ok());
    store.reset();
    store = openDataStoreKeeping(QStringLiteral("capture.sqlite"));
    ASSERT_TRUE(store);
    // A new service is needed because the earlier one was built on the store object that has just
    // been destroyed.
    Service reopened(*store);
    Result<std::optional<FolderCheckpoint>> loaded =
        store->load<FolderCheckpoint>(FolderCheckpoint::recordKey(metadataOnly->id));
    // A load can succeed and still find no record, so both conditions are checked before the
    // double dereference below.
    ASSERT_TRUE(loaded.ok() && loaded->has_value());
    Result<CheckpointComparison> unverified = reopened.compare(**loaded);
    ASSERT_TRUE(unverified.ok());
    ASSERT_EQ(unverified->changes.size(), 2u);
    for (const CheckpointChange& change : unverified->changes) {
        EXPECT_EQ(change.kind, CheckpointChangeKind::unverified);
        EXPECT_EQ(change.detail, CheckpointChange::notFullyHashedText());
    }
}

TEST_F(CheckpointCapture, CompareSeesInsideFoldersNamedLikePackages)
{
    const QStringList folders{QStringLiteral("talk.key"), QStringLiteral("site.bundle"), QStringLiteral("Tool.app"),
                              QStringLiteral("notes.rtfd"), QStringLiteral("essay.pages")};
    for (const QString& name : folders) {
        makeDir(at(name));
        writeFile(at(name + QStringLiteral("/slides.txt")), "first");
    }
    Service service(*store);
    Result<FolderCheckpoint> checkpoint = service.capture(fileUrl(at()), QStringLiteral("x"), roomy);
    ASSERT_TRUE(checkpoint.ok()) << checkpoint.error().text().toStdString();
    EXPECT_TRUE(checkpoint->omissions.empty());
    // Five folders and the one file in each make ten entries.
    EXPECT_EQ(checkpoint->entries.size(), size_t(2 * folders.size()));

    writeFile(at(QStringLiteral("talk.key/slides.txt")), "Fir5t");
    writeFile(at(QStringLiteral("Tool.app/added.txt")), "new");
    Result<CheckpointComparison> edited = service.compare(*checkpoint);
    ASSERT_TRUE(edited.ok()) << edited.error().text().toStdString();
    std::map<QString, CheckpointChangeKind> changes;
    for (const CheckpointChange& change : edited->changes)
        changes[change.path] = change.kind;
    // Only the files inside are reported; the folders that hold them do not count as changed.
    EXPECT_EQ(changes, (std::map<QString, CheckpointChangeKind>{{QStringLiteral("Tool.app/added.txt"), CheckpointChangeKind::added},
                                                                {QStringLiteral("talk.key/slides.txt"), CheckpointChangeKind::modified}}));
    // Of the five original files one was edited, leaving 4. The count covers neither the folders
    // nor the added file.
    EXPECT_EQ(edited->verifiedUnchangedCount, folders.size() - 1);
    EXPECT_TRUE(edited->current.omissions.empty());
}
