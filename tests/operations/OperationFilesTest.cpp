/*
 * Tests OperationFiles against real files in a temporary folder: fingerprints of whole trees, name
 * checks, path normalization, identities and moves that refuse to replace. Many tests build the
 * fixture tree, take a fingerprint, change one thing and compare the digests. Observers hook into
 * the walk to change files, cancel or count reads at a chosen moment, and replaced attribute calls
 * imitate file system limits and errors. Both are installed through scoped objects, so the object
 * they refer to is declared before the scope and outlives it.
 */
#include "FingerprintFixture.h"

#include "common/FileUrl.h"
#include "listing/FileTagMetadata.h"
#include "operations/FileDigestMemory.h"
#include "operations/OperationFiles.h"
#include "platform/ExtendedAttributes.h"
#include "platform/UniqueFd.h"
#include "support/TempDir.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <map>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/vfs.h>
#include <thread>
#include <unistd.h>

using namespace dozi;
using namespace dozi::test;

namespace {

const QString specialText = QStringLiteral("Dozi cannot copy sockets, devices or other special filesystem entries.");

// Stands for a fingerprint that must succeed. On failure it records the error text and returns an
// empty record, so the caller goes on; two failed calls would compare equal, but the test has
// failed by then.
FileFingerprint fingerprintOf(const QString& path)
{
    Result<FileFingerprint> result = OperationFiles::fingerprint(fileUrl(path));
    EXPECT_TRUE(result.ok()) << path.toStdString() << ": " << (result.ok() ? "" : result.error().text().toStdString());
    return result.ok() ? *result : FileFingerprint{};
}

// The counterpart for walks that must fail: an unexpected success is recorded and gives back a
// default Error. Without a second argument the flag is one that nobody cancels.
Error fingerprintError(const QString& path, const CancellationFlag& cancellation = CancellationFlag())
{
    Result<FileFingerprint> result = OperationFiles::fingerprint(fileUrl(path), cancellation);
    EXPECT_FALSE(result.ok()) << path.toStdString();
    return result.ok() ? Error() : result.error();
}

// The reference script's fingerprint of the same item.
std::optional<FileFingerprint> referenceFingerprint(const QString& path)
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty()) {
        ADD_FAILURE() << "python3 is needed for the reference fingerprint";
        return std::nullopt;
    }
    // The script's output is read as the same JSON record that the program uses, so one equality
    // can compare the results. waitForFinished also returns false when the process could not start
    // or ran longer than two minutes.
    QProcess process;
    process.start(python, {QStringLiteral(DOZI_SOURCE_DIR "/tests/operations/fingerprint_reference.py"), path});
    if (!process.waitForFinished(120000) || process.exitCode() != 0) {
        ADD_FAILURE() << "reference script failed: " << process.readAllStandardError().toStdString();
        return std::nullopt;
    }
    Result<FileFingerprint> parsed = decodeRecord<FileFingerprint>(process.readAllStandardOutput().trimmed());
    if (!parsed.ok()) {
        ADD_FAILURE() << "unreadable reference output";
        return std::nullopt;
    }
    return *parsed;
}

QString sha256Text(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Gives each test a fixture tree of its own under root, built anew in SetUp, so a test may rename,
// rewrite or delete entries without touching the others. Items that must not count go beside root
// in dir, outside the tree being measured.
class FingerprintTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The test folder inherits a set-group-ID bit that a copy's new folders would inherit
        // too: drop it so that copies made here keep their source's mode bits.
        setMode(dir.path(), 0700);
        root = dir.file(QStringLiteral("root"));
        makeFingerprintFixture(root);
    }

    TempDir dir;
    QString root;
};

} // namespace

// The two digests below are fingerprint_reference.py's output for the fixture (they do not
// depend on the machine: names, data, modes, times, tags and attributes are fixed); the
// script is also run on the tree itself to check identity and state.
TEST_F(FingerprintTest, MatchesTheReferenceScript)
{
    const FileFingerprint fingerprint = fingerprintOf(root);
    EXPECT_EQ(fingerprint.contentDigest.toString().toStdString(), "3d706fb9a9e934b200ae4cfe2b39cbd48ca1adfa611f383c12d645a531f1b959");
    EXPECT_EQ(fingerprint.metadataDigest.toString().toStdString(), "802aa727ee3427882f95824ac33f6670333c3bbe3868a37e5570f10f2bac605e");
    // In order: big, notes.txt, sub/B, a10, a2 and the two accented names. Folders, the link and
    // the empty file add nothing, so the sum is 1572914.
    EXPECT_EQ(fingerprint.byteCount, 1572864 + 7 + 18 + 1 + 3 + 3 + 8 + 10);
    EXPECT_EQ(fingerprint.kind, QStringLiteral("directory"));

    struct stat status {};
    ASSERT_EQ(::lstat(root.toUtf8().constData(), &status), 0);
    EXPECT_EQ(fingerprint.identity, QStringLiteral("%1:%2").arg(quint64(status.st_dev)).arg(quint64(status.st_ino)));

    // Every field, identity and state included, against the script run on this very tree.
    for (const QString& item : {root, root + "/notes.txt", root + "/link", root + "/empty", root + "/sub/deep"}) {
        // The items cover a full tree, a tagged file, a link, an empty file and an empty folder
        // with attributes. A script run without a result has to end the test, since *reference
        // would then have no value to read.
        const std::optional<FileFingerprint> reference = referenceFingerprint(item);
        ASSERT_TRUE(reference.has_value());
        EXPECT_EQ(fingerprintOf(item), *reference) << item.toStdString();
    }
}

TEST_F(FingerprintTest, StreamsOfTheSmallestItems)
{
    makeDir(dir.file("emptyFolder"));
    const FileFingerprint folder = fingerprintOf(dir.file("emptyFolder"));
    // The length is given because the text holds NULs: a plain C string would end at the first
    // one. 1 + 9 + 1 gives 11 bytes. Nothing stands before the first NUL, which fits the rule that
    // the item's own name does not count.
    EXPECT_EQ(folder.contentDigest, sha256Text(QByteArray("\0directory\0", 11)));
    EXPECT_EQ(folder.byteCount, 0);

    const FileFingerprint empty = fingerprintOf(root + "/empty");
    // SHA-256 of zero bytes, in hex. A file's stream holds the digest of its data, not the data.
    const QByteArray emptyDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
    // The last literal is split because \00 would be read as one octal escape, giving one NUL and
    // losing the digit 0. The parts are 6, 64 and 3 bytes long.
    EXPECT_EQ(empty.contentDigest, sha256Text(QByteArray("\0file\0", 6) + emptyDigest + QByteArray("\0" "0\0", 3)));
    EXPECT_EQ(empty.byteCount, 0);
    EXPECT_EQ(empty.kind, QStringLiteral("file"));

    const FileFingerprint link = fingerprintOf(root + "/link");
    // A link is hashed by the text of its target: 1 + 12 + 1 + 9 + 1 gives 24 bytes. The 18 bytes
    // of data in notes.txt do not enter byteCount.
    EXPECT_EQ(link.contentDigest, sha256Text(QByteArray("\0symbolicLink\0notes.txt\0", 24)));
    EXPECT_EQ(link.kind, QStringLiteral("symbolicLink"));
    EXPECT_EQ(link.byteCount, 0);
}

TEST_F(FingerprintTest, UnchangedTreeTwiceGivesEqualRecords)
{
    EXPECT_EQ(fingerprintOf(root), fingerprintOf(root));
}

TEST_F(FingerprintTest, PreservingCopyKeepsContentAndMetadata)
{
    const QString copy = dir.file(QStringLiteral("copy of root"));
    QProcess cp;
    // cp -a keeps modes, times, links and extended attributes, which is what the metadata digest
    // has to find unchanged. The copy gets new inodes, so identity and state must differ even when
    // the rest agrees.
    cp.start(QStringLiteral("/bin/cp"), {QStringLiteral("-a"), root, copy});
    ASSERT_TRUE(cp.waitForFinished(60000));
    ASSERT_EQ(cp.exitCode(), 0) << cp.readAllStandardError().toStdString();

    const FileFingerprint source = fingerprintOf(root);
    const FileFingerprint copied = fingerprintOf(copy);
    EXPECT_EQ(copied.contentDigest, source.contentDigest);
    EXPECT_EQ(copied.metadataDigest, source.metadataDigest);
    EXPECT_EQ(copied.byteCount, source.byteCount);
    EXPECT_EQ(copied.kind, source.kind);
    EXPECT_NE(copied.identity, source.identity);
    EXPECT_NE(copied.stateDigest, source.stateDigest);
    EXPECT_TRUE(copied.hasSameContent(source));
}

TEST_F(FingerprintTest, WhichDigestsMove)
{
    // Each step below compares metadata with the record just before it, so a difference comes from
    // the one change just made. Content, where checked, is compared with this first record,
    // because none of the steps touches data or names.
    const FileFingerprint before = fingerprintOf(root);

    // Modification time only.
    setTimes(root + "/sub/a2", 1700000000, 5);
    const FileFingerprint touched = fingerprintOf(root);
    EXPECT_EQ(touched.contentDigest, before.contentDigest);
    EXPECT_NE(touched.stateDigest, before.stateDigest);
    EXPECT_NE(touched.metadataDigest, before.metadataDigest);

    // A tag only (no data or time change).
    ASSERT_TRUE(FileTagMetadata::setNames(fileUrl(root + "/sub/B"), {QStringLiteral("Green")}).ok());
    const FileFingerprint tagged = fingerprintOf(root);
    EXPECT_EQ(tagged.contentDigest, before.contentDigest);
    EXPECT_NE(tagged.stateDigest, touched.stateDigest);
    EXPECT_NE(tagged.metadataDigest, touched.metadataDigest);

    // A user attribute only.
    setAttribute(root + "/empty", "user.note", "x");
    const FileFingerprint attributed = fingerprintOf(root);
    EXPECT_EQ(attributed.contentDigest, before.contentDigest);
    EXPECT_NE(attributed.metadataDigest, tagged.metadataDigest);

    // Permission bits.
    setMode(root + "/empty", 0644);
    EXPECT_NE(fingerprintOf(root).metadataDigest, attributed.metadataDigest);
}

TEST_F(FingerprintTest, NamesInsideTheTreeCountButNotTheRootName)
{
    const FileFingerprint before = fingerprintOf(root);
    const QString moved = dir.file(QStringLiteral("renamed root"));
    ASSERT_EQ(::rename(root.toUtf8().constData(), moved.toUtf8().constData()), 0);
    // A rename can move the root's change time, so equality is asked of content and metadata and
    // not of the state digest.
    const FileFingerprint renamedRoot = fingerprintOf(moved);
    EXPECT_EQ(renamedRoot.contentDigest, before.contentDigest);
    EXPECT_EQ(renamedRoot.metadataDigest, before.metadataDigest);

    const QString a10 = moved + "/sub/a10";
    ASSERT_EQ(::rename(a10.toUtf8().constData(), (moved + "/sub/a11").toUtf8().constData()), 0);
    // Data, size, mode and times of the file are the same as before; the new name a11 alone has to
    // move the digest.
    EXPECT_NE(fingerprintOf(moved).contentDigest, before.contentDigest);
}

TEST_F(FingerprintTest, LinksAreNeverFollowed)
{
    const FileFingerprint before = fingerprintOf(root + "/link");
    writeFile(root + "/notes.txt", "other words\n");
    const FileFingerprint after = fingerprintOf(root + "/link");
    EXPECT_EQ(after, before);

    ASSERT_EQ(::symlink("../../nowhere", (root + "/sub/dangling").toUtf8().constData()), 0);
    // The target of the new link does not exist, so a walk that tried to open or inspect the
    // target would fail with ENOENT.
    EXPECT_TRUE(OperationFiles::fingerprint(fileUrl(root)).ok());
}

// A special entry is refused as the item itself; inside a folder it counts by its type and
// metadata and is never opened (a FIFO would block a reader).
TEST_F(FingerprintTest, SpecialEntries)
{
    const QString fifo = root + "/sub/fifo";
    ASSERT_EQ(::mkfifo(fifo.toUtf8().constData(), 0600), 0);
    const Error error = fingerprintError(fifo);
    EXPECT_TRUE(error.isFileOperation(Error::FileOperationCase::unsupported));
    EXPECT_EQ(error.text(), specialText);
    EXPECT_EQ(fingerprintError(QStringLiteral("/dev/null")).text(), specialText);

    const FileFingerprint withFifo = fingerprintOf(root);
    EXPECT_EQ(fingerprintOf(root), withFifo) << "reading the folder did not open the FIFO";
    ASSERT_EQ(::chmod(fifo.toUtf8().constData(), 0640), 0);
    const FileFingerprint chmodded = fingerprintOf(root);
    EXPECT_EQ(chmodded.contentDigest, withFifo.contentDigest);
    EXPECT_NE(chmodded.metadataDigest, withFifo.metadataDigest) << "its mode counts";
    ::unlink(fifo.toUtf8().constData());
    const FileFingerprint without = fingerprintOf(root);
    EXPECT_NE(without.contentDigest, withFifo.contentDigest) << "its presence counts";

    const QString socketPath = root + "/sock";
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray socketBytes = socketPath.toUtf8();
    // sun_path has a small fixed size. Strictly less leaves room for a final NUL, which the zeroed
    // address already holds after the copied bytes.
    ASSERT_LT(size_t(socketBytes.size()), sizeof(address.sun_path));
    std::memcpy(address.sun_path, socketBytes.constData(), size_t(socketBytes.size()));
    // bind creates the socket entry in the folder. Closing the descriptor does not remove that
    // entry, hence the unlink after the check.
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    EXPECT_NE(fingerprintOf(root).contentDigest, without.contentDigest);
    ::close(sock);
    ::unlink(socketBytes.constData());

    // mknod for a device needs privileges. Both nodes have the same path, type and mode and differ
    // in the minor number, 3 against 5, so the device number is what has to move the content
    // digest.
    if (runningAsRoot()) {
        const QString device = root + "/sub/null";
        ASSERT_EQ(::mknod(device.toUtf8().constData(), S_IFCHR | 0600, makedev(1, 3)), 0);
        const FileFingerprint null = fingerprintOf(root);
        ::unlink(device.toUtf8().constData());
        ASSERT_EQ(::mknod(device.toUtf8().constData(), S_IFCHR | 0600, makedev(1, 5)), 0);
        EXPECT_NE(fingerprintOf(root).contentDigest, null.contentDigest) << "a device counts by its number";
    }
}

namespace {

// Swaps a FIFO in for an item the walk has just inspected, before it is opened.
class FifoSwap : public OperationFiles::Observer {
public:
    explicit FifoSwap(QByteArray target) : target_(std::move(target)) {}
    void inspected(const QByteArray& path) override
    {
        // Acts once, on the first report of the target. Later reports of that path, now a FIFO,
        // change nothing.
        if (path != target_ || done_)
            return;
        // The file is moved aside and not deleted, so its inode stays in use and the FIFO gets
        // another number.
        done_ = true;
        ::rename(path.constData(), (path + ".moved").constData());
        ::mkfifo(path.constData(), 0600);
    }

private:
    QByteArray target_;
    bool done_ = false;
};

} // namespace

TEST_F(FingerprintTest, FifoSwappedInDuringTheWalkDoesNotBlock)
{
    const QByteArray target = (root + "/notes.txt").toUtf8();
    FifoSwap swap(target);
    OperationFiles::ScopedObserver observing(swap);
    // Runs on its own thread so that a walk stuck in opening the FIFO can be noticed after a
    // minute; a direct call would hang the test.
    auto walk = std::async(std::launch::async, [&] { return OperationFiles::fingerprint(fileUrl(root)); });
    if (walk.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        // Release a blocked open so the test ends and reports the fault.
        const int writer = ::open(target.constData(), O_WRONLY | O_NONBLOCK);
        ADD_FAILURE() << "the walk blocked on a FIFO";
        if (writer >= 0)
            ::close(writer);
    }
    Result<FileFingerprint> result = walk.get();
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().isFileOperation(Error::FileOperationCase::changed));
    EXPECT_EQ(result.error().text(), QStringLiteral("A file changed while being inspected."));
}

namespace {

// Appends four bytes to the target in the middle of its reading. blockRead reports the bytes read
// so far, and at 1048576 the fixture's big file still has 524295 to come, so the walk meets a file
// that grew under it.
class Appender : public OperationFiles::Observer {
public:
    explicit Appender(QByteArray target) : target_(std::move(target)) {}
    void blockRead(const QByteArray& path, qint64 total) override
    {
        if (path != target_ || total != 1048576)
            return;
        const int fd = ::open(path.constData(), O_WRONLY | O_APPEND);
        if (fd >= 0) {
            (void)!::write(fd, "more", 4);
            ::close(fd);
        }
    }

private:
    QByteArray target_;
};

// Creates a new file when the walk reports the trigger. With a trigger inside the folder that gets
// the file, that folder has been inspected but is not finished yet.
class EntryAdder : public OperationFiles::Observer {
public:
    EntryAdder(QByteArray trigger, QString added) : trigger_(std::move(trigger)), added_(std::move(added)) {}
    void inspected(const QByteArray& path) override
    {
        if (path == trigger_)
            writeFile(added_, "new");
    }

private:
    QByteArray trigger_;
    QString added_;
};

// Cancels through its own copy of the flag. The copy must share its state with the flag given to
// the walk, otherwise the cancel would not arrive.
class Canceller : public OperationFiles::Observer {
public:
    Canceller(QByteArray trigger, CancellationFlag flag) : trigger_(std::move(trigger)), flag_(std::move(flag)) {}
    void inspected(const QByteArray& path) override
    {
        if (path == trigger_)
            flag_.cancel();
    }

private:
    QByteArray trigger_;
    CancellationFlag flag_;
};

} // namespace

TEST_F(FingerprintTest, ChangesDuringTheWalkFailIt)
{
    {
        Appender appender((root + "/big").toUtf8());
        OperationFiles::ScopedObserver observing(appender);
        const Error error = fingerprintError(root);
        EXPECT_TRUE(error.isFileOperation(Error::FileOperationCase::changed));
        EXPECT_EQ(error.text(),
                  QStringLiteral("big changed while being inspected. Try again after its writer has finished."));
    }
    {
        // An entry added to "sub" while its children are walked fails when "sub" is compared again.
        EntryAdder adder((root + "/sub/a10").toUtf8(), root + "/sub/zz");
        OperationFiles::ScopedObserver observing(adder);
        EXPECT_EQ(fingerprintError(root).text(),
                  QStringLiteral("sub changed while being inspected. Try again after its writer has finished."));
    }
}

namespace {

// Counts blocks of file data as they are read. A file whose digest is recalled reports none, which
// is how the test below tells recalling from reading.
class BlockCounter : public OperationFiles::Observer {
public:
    void blockRead(const QByteArray&, qint64) override { ++blocks; }
    int blocks = 0;
};

// Blocks of file data the fingerprint of `path` reads, and the fingerprint.
std::pair<int, FileFingerprint> readsOf(const QString& path)
{
    BlockCounter counter;
    const OperationFiles::ScopedObserver observing(counter);
    FileFingerprint fingerprint = fingerprintOf(path);
    return {counter.blocks, fingerprint};
}

// A change time cannot be set from outside: the test waits until it is older than any
// timestamp step, as a file someone saved a moment ago is.
void letChangeTimeSettle() { std::this_thread::sleep_for(std::chrono::milliseconds(60)); }

bool onLocalDiskFileSystem(const QString& path)
{
    struct statfs info {};
    if (::statfs(path.toUtf8().constData(), &info) != 0)
        return false;
    // f_type is signed on some platforms. The cast makes the comparison unsigned throughout, which
    // matters for the two values with bit 31 set.
    const unsigned long type = static_cast<unsigned long>(info.f_type);
    return type == 0xEF53UL || type == 0x58465342UL || type == 0x9123683EUL || type == 0xF2F52010UL;
}

} // namespace

// A file read once is not read again while it provably did not change: same inode, size,
// modification and change time, and nobody has it open for writing. Anything else reads.
TEST_F(FingerprintTest, UnchangedFilesAreNotReadTwice)
{
    if (!onLocalDiskFileSystem(dir.path()))
        GTEST_SKIP() << "digests are remembered on local disk file systems only";
    const QString file = dir.file(QStringLiteral("settled.bin"));
    // Three blocks of 1 MiB and a rest of 5 bytes: a full read reports four blocks, the number
    // expected below.
    writeFile(file, QByteArray(3 * 1048576 + 5, 'x'));
    // The wait comes after setTimes because setting times moves the change time to now.
    setTimes(file, 1600000000, 5);
    letChangeTimeSettle();
    const FileFingerprint first = fingerprintOf(file);

    const auto [again, second] = readsOf(file);
    EXPECT_EQ(again, 0) << "the digest read a moment ago was given back";
    EXPECT_EQ(second, first);

    {
        // Open for writing (nothing written yet): read again, same result.
        const UniqueFd writer(::open(file.toUtf8().constData(), O_WRONLY | O_CLOEXEC));
        ASSERT_TRUE(writer);
        const auto [withWriter, third] = readsOf(file);
        EXPECT_EQ(withWriter, 4);
        EXPECT_EQ(third, first);

        // Same size, new content, modification time put back: only the change time moved.
        ASSERT_EQ(::pwrite(writer.get(), "y", 1, 1048576), 1);
    }
    // The writer was closed at the end of the block above, so the reading that follows is owed to
    // the moved change time and not to an open descriptor.
    setTimes(file, 1600000000, 5);
    const auto [afterWrite, rewritten] = readsOf(file);
    EXPECT_EQ(afterWrite, 4);
    EXPECT_EQ(rewritten.byteCount, first.byteCount);
    EXPECT_NE(rewritten.contentDigest, first.contentDigest);
}

TEST_F(FingerprintTest, Cancellation)
{
    CancellationFlag cancelled;
    cancelled.cancel();
    EXPECT_TRUE(fingerprintError(root, cancelled).isCancelled());

    CancellationFlag midway;
    // Cancelling when sub is reported shows that the flag is looked at again during the walk, not
    // just at its start as in the case above.
    Canceller canceller((root + "/sub").toUtf8(), midway);
    OperationFiles::ScopedObserver observing(canceller);
    EXPECT_TRUE(fingerprintError(root, midway).isCancelled());
}

// Names count by their bytes, also where they are not UTF-8, and the walk opens each child
// relative to its folder, so a tree deeper than PATH_MAX is walked like any other.
TEST_F(FingerprintTest, NamesThatAreNotUtf8AndDeepTrees)
{
    // The byte 0xff does not occur in UTF-8, so the name is built and opened as bytes; a QString
    // could not carry it unchanged.
    const QByteArray bad = (root + "/sub/").toUtf8() + QByteArray("bad\xff");
    const int fd = ::open(bad.constData(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    const FileFingerprint first = fingerprintOf(root);
    // Only the last byte changes, from 0xff to 0xfe. Decoding would turn both into the same
    // replacement character and the two trees would look alike.
    ASSERT_EQ(::rename(bad.constData(), (bad.chopped(1) + "\xfe").constData()), 0);
    EXPECT_NE(fingerprintOf(root).contentDigest, first.contentDigest);

    // 30 levels of 200 bytes and a slash make 6030 bytes, beyond Linux's PATH_MAX of 4096. A
    // single path could not reach the bottom, so the loop works relative to a descriptor.
    const QByteArray component(200, 'd');
    UniqueFd folder(::open(root.toUtf8().constData(), O_RDONLY | O_DIRECTORY));
    for (int level = 0; level < 30; ++level) {
        ASSERT_EQ(::mkdirat(folder.get(), component.constData(), 0755), 0);
        // The new descriptor is opened before reset closes the old one, since the argument is
        // evaluated first.
        folder.reset(::openat(folder.get(), component.constData(), O_RDONLY | O_DIRECTORY));
        ASSERT_TRUE(folder);
    }
    const int deep = ::openat(folder.get(), "end.txt", O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(deep, 0);
    ASSERT_EQ(::write(deep, "deep", 4), 4);
    ::close(deep);
    const Result<FileFingerprint> walked = OperationFiles::fingerprint(fileUrl(root));
    ASSERT_TRUE(walked.ok()) << walked.error().text().toStdString();
    // The file with the bad name is empty and folders add nothing, so just the four bytes of
    // end.txt come on top.
    EXPECT_EQ(walked->byteCount, first.byteCount + 4);
}

TEST_F(FingerprintTest, MissingItemIsAPosixError)
{
    const Error error = fingerprintError(root + "/missing");
    EXPECT_TRUE(error.isPosix(ENOENT));
    EXPECT_EQ(error.path(), root + "/missing");
}

namespace {

// Attribute calls for one path as a file system would answer them at its limits, or while
// another writer changes them. Everything else goes to the real calls.
class FakeAttributes : public ExtendedAttributes::Calls {
public:
    using ExtendedAttributes::Calls::get;
    using ExtendedAttributes::Calls::list;

    // The one item whose attributes are made up, as an absolute path in bytes. For descriptors it
    // is compared with the link target from /proc, so a path that leads through a symbolic link
    // would not match.
    QByteArray path;
    QByteArray names;                    // the NUL-separated list
    int listError = 0;                   // the first list call fails with this
    bool listGrows = false;              // the second list call finds a longer list
    std::map<QByteArray, ssize_t> sizes; // announced value sizes; absent = no such attribute
    std::map<QByteArray, ssize_t> reads; // what a read returns instead, when present

    // Follows the two-step use of listxattr: a call without a buffer asks for the size, a second
    // one fetches the names. listError is checked first and therefore fails the size query
    // already.
    XattrResult list(const QByteArray& p, char* buffer, size_t size) override
    {
        if (p != path)
            return ExtendedAttributes::Calls::list(p, buffer, size);
        if (listError)
            return XattrResult::failure(listError);
        if (!buffer)
            return XattrResult{names.size(), 0};
        // The size query has returned by now, so listGrows shows up in the second call alone, as
        // ERANGE, the answer of Linux to a buffer that is too small.
        if (listGrows || size < size_t(names.size()))
            return XattrResult::failure(ERANGE);
        std::memcpy(buffer, names.constData(), size_t(names.size()));
        return XattrResult{names.size(), 0};
    }

    // The walk reads through descriptors: they answer as their paths do.
    XattrResult list(int fd, char* buffer, size_t size) override { return list(pathOf(fd), buffer, size); }
    XattrResult get(int fd, const char* name, void* buffer, size_t size) override
    {
        return get(pathOf(fd), name, buffer, size);
    }

    static QByteArray pathOf(int fd)
    {
        return QFile::symLinkTarget(QStringLiteral("/proc/self/fd/%1").arg(fd)).toUtf8();
    }

    XattrResult get(const QByteArray& p, const char* name, void* buffer, size_t size) override
    {
        // The tag attribute goes to the real call even for the faked path, so reading tags is not
        // mixed up with the made-up values.
        if (p != path || std::strcmp(name, FileTagMetadata::attributeName) == 0)
            return ExtendedAttributes::Calls::get(p, name, buffer, size);
        const auto found = sizes.find(QByteArray(name));
        if (found == sizes.end())
            return XattrResult::failure(ENODATA);
        if (!buffer && size == 0)
            return XattrResult{found->second, 0};
        // Entries in reads override the announced size for the actual read. A negative number is
        // an errno: -ERANGE fails, while 3 after an announced 4 is a value that shrank.
        const auto read = reads.find(QByteArray(name));
        const ssize_t result = read != reads.end() ? read->second : found->second;
        if (result < 0)
            return XattrResult::failure(int(-result));
        if (buffer)
            std::memset(buffer, 'v', std::min(size, size_t(result)));
        return XattrResult{result, 0};
    }
};

} // namespace

TEST_F(FingerprintTest, AttributeLimitsAndRaces)
{
    const QString file = root + "/empty";
    const FileFingerprint plain = fingerprintOf(file);

    struct Case {
        const char* what;
        QByteArray names;
        std::map<QByteArray, ssize_t> sizes;
        std::map<QByteArray, ssize_t> reads;
        int listError;
        bool listGrows;
        QString error;  // empty: accepted
    };
    const QByteArray longName = "user." + QByteArray(1048576 - 6, 'n');  // with its NUL: exactly 1 MiB
    const QByteArray longerName = longName + 'n';
    // Limits are inclusive: 1048576 bytes of names and 16777216 bytes of value pass, one more byte
    // is refused. The explicit lengths count the closing NUL, so user.big takes 9. Sizes and reads
    // hold just numbers, so the large values need no data in the table.
    const Case cases[] = {
        {"list of exactly 1 MiB", longName + '\0', {{longName, 1}}, {}, 0, false, {}},
        {"list one byte over", longerName + '\0', {{longerName, 1}}, {}, 0, false,
         QStringLiteral("This item's extended metadata is too large to inspect safely.")},
        {"value of exactly 16 MiB", QByteArray("user.big\0", 9), {{"user.big", 16777216}}, {}, 0, false, {}},
        {"value one byte over", QByteArray("user.big\0", 9), {{"user.big", 16777217}}, {}, 0, false,
         QStringLiteral("An extended metadata record exceeds Dozi's verification limit.")},
        {"list grows between the calls", QByteArray("user.a\0", 7), {{"user.a", 1}}, {}, 0, true,
         QStringLiteral("Extended metadata changed during inspection.")},
        {"name not UTF-8", QByteArray("user.\xff\0", 7), {}, {}, 0, false,
         QStringLiteral("An extended metadata name is not supported.")},
        {"attribute gone before its size", QByteArray("user.gone\0", 10), {}, {}, 0, false,
         QStringLiteral("An extended metadata record changed during inspection.")},
        {"value grows before the read", QByteArray("user.a\0", 7), {{"user.a", 4}}, {{"user.a", -ERANGE}}, 0, false,
         QStringLiteral("Extended metadata changed while being read.")},
        {"value shrinks before the read", QByteArray("user.a\0", 7), {{"user.a", 4}}, {{"user.a", 3}}, 0, false,
         QStringLiteral("Extended metadata changed while being read.")},
        {"empty value", QByteArray("user.a\0", 7), {{"user.a", 0}}, {}, 0, false, {}},
    };
    for (const Case& c : cases) {
        FakeAttributes fake;
        fake.path = file.toUtf8();
        fake.names = c.names;
        fake.sizes = c.sizes;
        fake.reads = c.reads;
        fake.listError = c.listError;
        fake.listGrows = c.listGrows;
        ExtendedAttributes::ScopedCalls calls(fake);
        Result<FileFingerprint> result = OperationFiles::fingerprint(fileUrl(file));
        if (c.error.isEmpty()) {
            EXPECT_TRUE(result.ok()) << c.what << ": " << (result.ok() ? "" : result.error().text().toStdString());
            if (result.ok()) {
                // Even the empty value has to count, by its name.
                EXPECT_NE(result->metadataDigest, plain.metadataDigest) << c.what;
            }
        } else {
            ASSERT_FALSE(result.ok()) << c.what;
            EXPECT_EQ(result.error().text(), c.error) << c.what;
        }
    }

    // Only system-managed attributes, or none supported at all: as if there were none.
    for (int variant = 0; variant < 2; ++variant) {
        FakeAttributes fake;
        fake.path = file.toUtf8();
        if (variant == 0) {
            // 16 + 1 and 9 + 1 bytes give 27. Neither name is in the user namespace, so the digest
            // has to match that of the file without made-up attributes.
            fake.names = QByteArray("security.selinux\0trusted.x\0", 27);
            fake.sizes = {{"security.selinux", 3}, {"trusted.x", 1}};
        } else {
            // EOPNOTSUPP from the listing means that attributes are not supported here; it must
            // read as an empty list and not fail the walk.
            fake.listError = EOPNOTSUPP;
        }
        ExtendedAttributes::ScopedCalls calls(fake);
        EXPECT_EQ(fingerprintOf(file).metadataDigest, plain.metadataDigest) << variant;
    }
}

TEST(OperationFiles, ValidateName)
{
    struct Case { QString name; bool ok; };
    // The limit is counted in UTF-8 bytes, not characters: é takes two. Of the names made of dots
    // just the one- and two-dot ones are refused, because they stand for a folder and its parent.
    const Case cases[] = {
        {QString(), false},
        {QStringLiteral("."), false},
        {QStringLiteral(".."), false},
        {QStringLiteral("a/b"), false},
        {QStringLiteral("a:b"), false},
        {QStringLiteral("a") + QChar(0) + QStringLiteral("b"), false},
        {QString(256, QLatin1Char('x')), false},
        {QString(128, QChar(0x00E9)), false},  // 128 characters, 256 bytes
        {QStringLiteral("..."), true},
        {QString(255, QLatin1Char('x')), true},
        {QString(127, QChar(0x00E9)) + QLatin1Char('x'), true},  // 255 bytes
        {QStringLiteral("name with spaces"), true},
        {QStringLiteral(".hidden"), true},
    };
    for (const Case& c : cases) {
        const Status status = OperationFiles::validateName(c.name);
        EXPECT_EQ(status.ok(), c.ok) << c.name.toStdString();
        if (!status.ok()) {
            EXPECT_TRUE(status.error().isFileOperation(Error::FileOperationCase::invalid));
            EXPECT_EQ(status.error().text(),
                      QStringLiteral("Names must contain 1–255 bytes and cannot contain a slash, colon or null character."));
        }
    }
}

TEST(OperationFiles, Normalized)
{
    TempDir dir;
    makeDir(dir.file("real/inner"));
    ASSERT_EQ(::symlink("real", dir.file("alias").toUtf8().constData()), 0);
    ASSERT_EQ(::symlink("inner", dir.file("real/itemLink").toUtf8().constData()), 0);
    char resolved[PATH_MAX];
    // The temporary path may itself lead through a link. normalized resolves the parent folders,
    // so the expected paths have to start from the resolved form.
    ASSERT_NE(::realpath(dir.path().toUtf8().constData(), resolved), nullptr);
    const QString base = QString::fromUtf8(resolved);

    struct Case { QUrl input; std::optional<QString> expected; };
    // The parent is resolved and the last component kept: alias/inner gives real/inner, but
    // itemLink stays itemLink. Neither the item nor its parent needs to exist. There is no entry x
    // either, so x/.. must be dropped from the text. /tmp/.. shrinks to the root and is refused
    // like the root itself.
    const Case cases[] = {
        {fileUrl(dir.file("alias/inner")), base + "/real/inner"},
        {fileUrl(dir.file("alias/itemLink")), base + "/real/itemLink"},  // the item stays the link
        {QUrl(QStringLiteral("file://") + dir.file("alias/./x/../inner")), base + "/real/inner"},
        {fileUrl(dir.file("alias/not yet")), base + "/real/not yet"},
        {fileUrl(dir.file("missing/child")), base + "/missing/child"},
        {QUrl(QStringLiteral("file:///")), std::nullopt},
        {QUrl(QStringLiteral("file:///tmp/..")), std::nullopt},
        {QUrl(QStringLiteral("https://example.com/a")), std::nullopt},
        {QUrl(QStringLiteral("file:///a%00b")), std::nullopt},
        {QUrl(QStringLiteral("relative/path")), std::nullopt},
        {QUrl(), std::nullopt},
    };
    for (const Case& c : cases) {
        Result<QUrl> result = OperationFiles::normalized(c.input);
        if (c.expected) {
            ASSERT_TRUE(result.ok()) << c.input.toString().toStdString();
            EXPECT_EQ(urlPath(*result), *c.expected) << c.input.toString().toStdString();
        } else {
            ASSERT_FALSE(result.ok()) << c.input.toString().toStdString();
            EXPECT_EQ(result.error().text(), QStringLiteral("Choose a local file or folder below the volume root."));
        }
    }
}

TEST(OperationFiles, InfoAndIdentity)
{
    TempDir dir;
    writeFile(dir.file("f"), "x");
    ASSERT_EQ(::symlink("f", dir.file("l").toUtf8().constData()), 0);
    struct stat linkStatus {};
    ASSERT_EQ(::lstat(dir.file("l").toUtf8().constData(), &linkStatus), 0);

    Result<struct stat> info = OperationFiles::info(fileUrl(dir.file("l")));
    ASSERT_TRUE(info.ok());
    EXPECT_TRUE(S_ISLNK(info->st_mode));
    Result<QString> identity = OperationFiles::identity(fileUrl(dir.file("l")));
    ASSERT_TRUE(identity.ok());
    EXPECT_EQ(*identity, QStringLiteral("%1:%2").arg(quint64(linkStatus.st_dev)).arg(quint64(linkStatus.st_ino)));

    Result<QString> missing = OperationFiles::identity(fileUrl(dir.file("none")));
    ASSERT_FALSE(missing.ok());
    EXPECT_TRUE(missing.error().isPosix(ENOENT));
    EXPECT_EQ(missing.error().path(), dir.file("none"));
    // %00 decodes to a null character, which would cut the path short in a system call, so the URL
    // is refused.
    EXPECT_FALSE(OperationFiles::info(QUrl(QStringLiteral("file:///a%00b"))).ok());
}

TEST(OperationFiles, ExclusiveMoveNeverReplaces)
{
    TempDir dir;
    writeFile(dir.file("a"), "first");
    writeFile(dir.file("b"), "second");
    const Status refused = OperationFiles::exclusiveMove(dir.url("a"), dir.url("b"));
    ASSERT_FALSE(refused.ok());
    // A plain rename would have replaced b. Both contents are read back to show that the refusal
    // left both files as they were.
    EXPECT_TRUE(refused.error().isPosix(EEXIST));
    EXPECT_EQ(refused.error().path(), dir.file("b"));
    EXPECT_EQ(readFile(dir.file("a")), QByteArray("first"));
    EXPECT_EQ(readFile(dir.file("b")), QByteArray("second"));

    // A dangling link occupies its name too.
    ASSERT_EQ(::symlink("nowhere", dir.file("c").toUtf8().constData()), 0);
    // A test for existence that follows links would find nothing at c, so the refusal has to come
    // from the name itself.
    EXPECT_TRUE(OperationFiles::exclusiveMove(dir.url("a"), dir.url("c")).error().isPosix(EEXIST));

    ASSERT_TRUE(OperationFiles::exclusiveMove(dir.url("a"), dir.url("d")).ok());
    EXPECT_EQ(readFile(dir.file("d")), QByteArray("first"));
    EXPECT_FALSE(QFile::exists(dir.file("a")));

    // a was moved to d above, so the source is gone. The error still names the destination.
    const Status missing = OperationFiles::exclusiveMove(dir.url("a"), dir.url("e"));
    ASSERT_FALSE(missing.ok());
    EXPECT_TRUE(missing.error().isPosix(ENOENT));
    EXPECT_EQ(missing.error().path(), dir.file("e"));
}

namespace {

// Reads nothing and changes nothing: installing it makes the walk inspect one item at a time.
class Watcher : public OperationFiles::Observer {};

// Listing the attributes of any of `failing` fails with EIO.
class FailingAttributes : public ExtendedAttributes::Calls {
public:
    using ExtendedAttributes::Calls::get;
    using ExtendedAttributes::Calls::list;

    std::vector<QByteArray> failing;

    XattrResult list(int fd, char* buffer, size_t size) override
    {
        const QByteArray path = QFile::symLinkTarget(QStringLiteral("/proc/self/fd/%1").arg(fd)).toUtf8();
        if (std::find(failing.begin(), failing.end(), path) != failing.end())
            return XattrResult::failure(EIO);
        return ExtendedAttributes::Calls::list(fd, buffer, size);
    }
};

} // namespace

// A wide folder's items are inspected several at a time: the record and the error must be
// those of a walk that takes them one by one, in name order.
TEST_F(FingerprintTest, ItemsInspectedTogetherGiveTheWalkOrdersRecordAndFirstError)
{
    const QString wide = root + "/wide";
    makeDir(wide);
    // Mixes 12 folders, 12 links, one FIFO and files of different sizes. Zero-padded numbers make
    // name order and number order agree. 0 is a multiple of both 97 and 89 and becomes a folder,
    // as that test comes first; 500 is a multiple of neither and so reaches the FIFO branch.
    for (int i = 0; i < 1100; ++i) {
        const QString name = wide + QStringLiteral("/f-%1").arg(i, 4, 10, QLatin1Char('0'));
        if (i % 97 == 0) {
            makeDir(name);
            writeFile(name + "/inner", QByteArray::number(i));
        } else if (i % 89 == 0) {
            ASSERT_EQ(::symlink("f-0001", name.toUtf8().constData()), 0);
        } else if (i == 500) {
            ASSERT_EQ(::mkfifo(name.toUtf8().constData(), 0600), 0);
        } else {
            writeFile(name, QByteArray(i % 7 == 0 ? 0 : 100 + i, char('a' + i % 26)));
            if (i % 13 == 0)
                setAttribute(name, "user.note", QByteArray::number(i));
        }
    }

    const FileFingerprint together = fingerprintOf(root);
    FileFingerprint oneByOne;
    {
        // Read again, not recalled.
        FileDigestMemory::forgetAll();
        Watcher watcher;
        OperationFiles::ScopedObserver observing(watcher);
        oneByOne = fingerprintOf(root);
    }
    // The whole record has to agree, so the order in which items finish must not reach the digests
    // or the sum.
    EXPECT_EQ(together, oneByOne);

    // A file large enough to be read ahead of its digest.
    writeFile(wide + "/large", QByteArray(40 << 20, 'L') + "end");
    const FileFingerprint large = fingerprintOf(wide + "/large");
    {
        FileDigestMemory::forgetAll();
        Watcher watcher;
        OperationFiles::ScopedObserver observing(watcher);
        EXPECT_EQ(large, fingerprintOf(wide + "/large"));
    }
    EXPECT_EQ(large.byteCount, (40 << 20) + 3);

    FailingAttributes failing;
    // Listed out of order: f-0101 stands second in the vector but comes first by name, so its
    // error must win whichever item fails first in time.
    failing.failing = {(wide + "/f-0900").toUtf8(), (wide + "/f-0101").toUtf8(), (wide + "/f-0600").toUtf8()};
    ExtendedAttributes::ScopedCalls calls(failing);
    EXPECT_EQ(fingerprintError(root).path(), wide + "/f-0101");
    Watcher watcher;
    OperationFiles::ScopedObserver observing(watcher);
    // The same answer is expected with the observer in place, when the items are taken one by one.
    EXPECT_EQ(fingerprintError(root).path(), wide + "/f-0101");
}
