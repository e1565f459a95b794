/*
 * Pinned folders and the cursors that read them are run against real trees in a temporary
 * directory, with renames and symbolic links made between the calls. The usual course is to pin a
 * folder, change the disk beneath it, and check what validate, child, metadata or next then
 * reports. pin opens by path and passes through links, while child and metadata look up one name
 * below a folder already held. Failures are told apart by kind: a POSIX code, a cancellation, or
 * the `changed` file operation. The last test covers the text made from a device and inode number.
 */
#include "listing/CreativeDirectoryCursor.h"
#include "listing/CreativePinnedDirectory.h"
#include "platform/FileIdentity.h"

#include "common/FileUrl.h"
#include "support/TempDir.h"

#include "QtPrinting.h"

#include <gtest/gtest.h>

#include <QSet>

#include <cstdio>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

using namespace dozi;
using dozi::test::TempDir;

namespace {

// expectChanged compares this word for word, so the library's message and this constant have to
// change together.
const QString changedText = QStringLiteral(
    "A containing folder changed or became a symbolic link. Its contents are unverified.");

// Gives null after recording a failure, because the ASSERT macros cannot be used in a function
// that returns a value. Tests that dereference the result assert on it first.
CreativePinnedDirectory::Ptr pin(const QString& path)
{
    Result<CreativePinnedDirectory::Ptr> pinned = CreativePinnedDirectory::open(fileUrl(path));
    EXPECT_TRUE(pinned.ok()) << (pinned.ok() ? "" : pinned.error().text().toStdString());
    return pinned.ok() ? pinned.value() : nullptr;
}

// Uses lstat, so a link is described itself and not its target. If the call fails, the failure is
// recorded and the caller gets a zeroed struct rather than leftover memory.
struct stat lstatOf(const QString& path)
{
    struct stat st {};
    EXPECT_EQ(::lstat(path.toUtf8().constData(), &st), 0);
    return st;
}

// Reads without validation until the cursor gives an empty optional, which marks the end. A failed
// read also ends the loop, which could otherwise run forever. The set hides repeated names, so a
// test that cares about duplicates has to count them itself.
QSet<QByteArray> readAll(CreativeDirectoryCursor& cursor)
{
    QSet<QByteArray> names;
    for (;;) {
        Result<std::optional<QByteArray>> name = cursor.next(false);
        EXPECT_TRUE(name.ok());
        if (!name.ok() || !name.value())
            return names;
        names.insert(*name.value());
    }
}

// A template because validate, child, metadata and next return different Result types. The ASSERT
// keeps error() from being read on a success, but it leaves this helper alone: the calling test
// goes on.
template <typename T>
void expectChanged(const Result<T>& status)
{
    ASSERT_FALSE(status.ok());
    EXPECT_TRUE(status.error().isFileOperation(Error::FileOperationCase::changed));
    EXPECT_EQ(status.error().text(), changedText);
}

} // namespace

TEST(CreativePinnedDirectory, PinsThroughLinksAndKeepsTheChain)
{
    TempDir dir;
    test::makeDir(dir.file("real/inner"));
    ASSERT_EQ(symlink("real", dir.file("via").toUtf8().constData()), 0);

    const auto pinned = pin(dir.file("via/inner"));
    ASSERT_TRUE(pinned);
    const struct stat inner = lstatOf(dir.file("real/inner"));
    EXPECT_EQ(pinned->identity().st_ino, inner.st_ino);
    EXPECT_EQ(pinned->name(), QByteArray("inner"));
    ASSERT_TRUE(pinned->parent());
    // The path went through the link `via`, yet the parent is called `real`: the chain holds the
    // folders actually reached, not the names typed.
    EXPECT_EQ(pinned->parent()->name(), QByteArray("real"));
    EXPECT_TRUE(pinned->validate().ok());

    const auto root = pin(QStringLiteral("/"));
    ASSERT_TRUE(root);
    // The root ends the chain, so code walking upwards must expect a null parent here.
    EXPECT_FALSE(root->parent());
    EXPECT_EQ(root->name(), QByteArray("/"));
    EXPECT_TRUE(root->validate().ok());
}

TEST(CreativePinnedDirectory, OpeningSomethingElseFails)
{
    TempDir dir;
    test::writeFile(dir.file("file"), "x");
    test::makeDir(dir.file("folder"));
    ASSERT_EQ(symlink("folder", dir.file("link").toUtf8().constData()), 0);

    const Result<CreativePinnedDirectory::Ptr> file = CreativePinnedDirectory::open(dir.url("file"));
    ASSERT_FALSE(file.ok());
    EXPECT_TRUE(file.error().isPosix(ENOTDIR));
    const Result<CreativePinnedDirectory::Ptr> missing = CreativePinnedDirectory::open(dir.url("missing"));
    ASSERT_FALSE(missing.ok());
    EXPECT_TRUE(missing.error().isPosix(ENOENT));

    const auto parent = pin(dir.path());
    ASSERT_TRUE(parent);
    // A link in place of a folder is refused (Linux reports ENOTDIR for O_PATH|O_NOFOLLOW).
    const auto link = parent->child("link");
    ASSERT_FALSE(link.ok());
    EXPECT_EQ(link.error().domain(), Error::Domain::posix);
    // A child name has to be one plain component. These three would stay in place, go up, or go
    // down two levels, and are refused with EINVAL.
    for (const char* name : {".", "..", "a/b"})
        EXPECT_TRUE(parent->child(name).error().isPosix(EINVAL)) << name;

    // The second argument is the stat the caller expects to find. Passing that of `file` makes the
    // lookup of `folder` fail as changed although the folder exists; its own stat is accepted
    // below.
    const struct stat other = lstatOf(dir.file("file"));
    expectChanged(parent->child("folder", &other));
    const struct stat same = lstatOf(dir.file("folder"));
    EXPECT_TRUE(parent->child("folder", &same).ok());
}

TEST(CreativePinnedDirectory, ValidateNoticesMovedAndReplacedAncestors)
{
    TempDir dir;
    test::makeDir(dir.file("a/b/c"));
    const auto pinned = pin(dir.file("a/b/c"));
    ASSERT_TRUE(pinned);

    ASSERT_EQ(::rename(dir.file("a").toUtf8().constData(), dir.file("moved").toUtf8().constData()), 0);
    expectChanged(pinned->validate());
    // Moving the same folder back makes the chain valid again, so a failed validation is not
    // remembered against the pinned folder.
    ASSERT_EQ(::rename(dir.file("moved").toUtf8().constData(), dir.file("a").toUtf8().constData()), 0);
    EXPECT_TRUE(pinned->validate().ok());

    // Replaced by a link to an identical tree.
    test::makeDir(dir.file("copy/b/c"));
    // The path a/b/c exists again after this, through the link, so checking that the path can be
    // reached would not be enough to notice the swap.
    ASSERT_EQ(::rename(dir.file("a").toUtf8().constData(), dir.file("old").toUtf8().constData()), 0);
    ASSERT_EQ(symlink("copy", dir.file("a").toUtf8().constData()), 0);
    expectChanged(pinned->validate());
    // There is no `x` in either tree. A plain lookup would end in ENOENT, so getting `changed`
    // shows that the broken chain is what gets reported.
    expectChanged(pinned->metadata("x", true));
    expectChanged(pinned->child("x"));
}

// A walk checks many folders' chains at once: a folder another check confirmed after the
// given moment is not checked again, but nothing confirmed before that moment is trusted.
TEST(CreativePinnedDirectory, SharedChecksTrustOnlyConfirmationsAfterTheMoment)
{
    TempDir dir;
    test::makeDir(dir.file("a/b/c"));
    test::makeDir(dir.file("a/b/d"));
    const auto b = pin(dir.file("a/b"));
    ASSERT_TRUE(b);
    // Both children are opened from the same `b`, so they share it as parent and one's check of
    // the upper folders can serve the other.
    const auto c = b->openChild("c");
    const auto d = b->openChild("d");
    ASSERT_TRUE(c.ok() && d.ok());
    const auto rename = [&](const char* from, const char* to) {
        ASSERT_EQ(::rename(dir.file(from).toUtf8().constData(), dir.file(to).toUtf8().constData()), 0);
    };

    // Confirmed before the moment: checked again, so a move is noticed.
    ASSERT_TRUE(c.value()->validate().ok());
    const quint64 afterFirstCheck = CreativePinnedDirectory::now();
    rename("a", "moved");
    expectChanged(c.value()->validate(afterFirstCheck));
    expectChanged(d.value()->validate(afterFirstCheck));
    rename("moved", "a");

    // `c` relies on the check of `b` for the folders above; what it records must not claim
    // more than that check did, so a check from a later moment still looks above `b`.
    const quint64 beforeB = CreativePinnedDirectory::now();
    ASSERT_TRUE(b->validate().ok());
    const quint64 afterB = CreativePinnedDirectory::now();
    ASSERT_TRUE(c.value()->validate(beforeB).ok());
    rename("a", "moved");
    // c was checked after afterB, but for the folders above it relied on the check of `b` made
    // before afterB. Had c recorded its own later time for the whole chain, the move of `a` would
    // be missed here.
    expectChanged(c.value()->validate(afterB));
    expectChanged(c.value()->validate());
    rename("moved", "a");
    EXPECT_TRUE(c.value()->validate().ok());

    // A folder replaced after the last check is noticed by a check from a later moment.
    const quint64 beforeReplacing = CreativePinnedDirectory::now();
    // The old folder is kept under another name, so its inode stays in use and the new `c` is sure
    // to have a different one.
    rename("a/b/c", "a/b/old c");
    test::makeDir(dir.file("a/b/c"));
    expectChanged(c.value()->validate(beforeReplacing));
    // Replacing `c` leaves its sibling's chain of d, b and a as it was, so d still passes for the
    // same moment.
    EXPECT_TRUE(d.value()->validate(beforeReplacing).ok());
}

TEST(CreativePinnedDirectory, MetadataDoesNotFollowLinks)
{
    TempDir dir;
    test::makeDir(dir.file("folder"));
    ASSERT_EQ(symlink("folder", dir.file("link").toUtf8().constData()), 0);
    const auto pinned = pin(dir.path());
    ASSERT_TRUE(pinned);
    const Result<struct stat> link = pinned->metadata("link", true);
    ASSERT_TRUE(link.ok());
    EXPECT_TRUE(S_ISLNK(link.value().st_mode));
    EXPECT_TRUE(pinned->metadata("missing", false).error().isPosix(ENOENT));
}

TEST(CreativeDirectoryCursor, ReadsNamesOnceAndEachCursorFromTheStart)
{
    TempDir dir;
    test::makeDir(dir.file("empty"));
    test::makeDir(dir.file("full/sub"));
    test::writeFile(dir.file("full/a"), "");
    test::writeFile(dir.file("full/.hidden"), "");
    // The name ends in byte 0xFF, which is not valid UTF-8. The path is therefore put together as
    // bytes, since a QString could not carry that byte unchanged.
    FILE* odd = fopen((dir.path().toUtf8() + "/full/odd\xff").constData(), "w");
    ASSERT_NE(odd, nullptr);
    fclose(odd);

    auto empty = CreativeDirectoryCursor::create(pin(dir.file("empty")), QStringLiteral("."));
    ASSERT_TRUE(empty.ok());
    // Asked twice on purpose: a cursor that has reached the end keeps answering with an empty
    // optional, not an error.
    for (int i = 0; i < 2; ++i) {
        auto name = empty.value()->next(true);
        ASSERT_TRUE(name.ok());
        EXPECT_FALSE(name.value().has_value());
    }

    const auto full = pin(dir.file("full"));
    // Hidden names are returned, "." and ".." are not, and the invalid byte comes back unchanged.
    const QSet<QByteArray> expected{"sub", "a", ".hidden", QByteArray("odd\xff")};
    auto first = CreativeDirectoryCursor::create(full, QStringLiteral("."));
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(first.value()->relativePath(), QStringLiteral("."));
    EXPECT_EQ(readAll(*first.value()), expected);
    // The first cursor has read to the end by now. A full result from the second shows that
    // cursors on one pinned folder do not share a read position.
    auto second = CreativeDirectoryCursor::create(full, QStringLiteral("."));
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(readAll(*second.value()), expected);
}

// More names than one read of the folder returns: each is given once, none is lost between reads.
TEST(CreativeDirectoryCursor, ReadsAFolderLargerThanOneRead)
{
    TempDir dir;
    test::makeDir(dir.file("big"));
    QSet<QByteArray> expected;
    // The names are 25 to 28 bytes long, so 3000 of them make about 83,000 bytes before any
    // per-entry overhead.
    for (int i = 0; i < 3000; ++i) {
        const QByteArray name = "a-fairly-long-file-name-" + QByteArray::number(i);
        test::writeFile(dir.file("big/" + QString::fromLatin1(name)), "");
        expected.insert(name);
    }
    auto cursor = CreativeDirectoryCursor::create(pin(dir.file("big")), QStringLiteral("."));
    ASSERT_TRUE(cursor.ok());
    // Counted beside the set because the set would swallow a repeat: 3000 reads and an equal set
    // together mean that no name came twice.
    int count = 0;
    QSet<QByteArray> names;
    for (;;) {
        Result<std::optional<CreativeDirectoryCursor::Child>> child = cursor.value()->nextChild();
        ASSERT_TRUE(child.ok());
        if (!child.value())
            break;
        ++count;
        names.insert(child.value()->name.toByteArray());
        // Some file systems do not report an entry's type while a folder is read, so DT_UNKNOWN
        // has to be accepted for a regular file.
        EXPECT_TRUE(child.value()->type == DT_REG || child.value()->type == DT_UNKNOWN);
    }
    EXPECT_EQ(count, 3000);
    EXPECT_EQ(names, expected);
}

TEST(CreativeDirectoryCursor, StopsWhenCancelledOrTheFolderMoves)
{
    TempDir dir;
    test::makeDir(dir.file("folder"));
    test::writeFile(dir.file("folder/a"), "");
    CancellationFlag cancellation;
    auto cursor = CreativeDirectoryCursor::create(pin(dir.file("folder")), QStringLiteral("."), cancellation);
    ASSERT_TRUE(cursor.ok());
    ASSERT_EQ(::rename(dir.file("folder").toUtf8().constData(), dir.file("moved").toUtf8().constData()), 0);
    expectChanged(cursor.value()->next(true));
    EXPECT_TRUE(cursor.value()->next(false).ok()) << "without validation the open folder is read";
    // The flag was handed over when the cursor was created, and cancelling it afterwards still
    // takes effect on the next read.
    cancellation.cancel();
    EXPECT_TRUE(cursor.value()->next(false).error().isCancelled());
}

TEST(FileIdentity, DeviceAndInodeAsUnsignedDecimals)
{
    EXPECT_EQ(identityText(0, 0), QStringLiteral("0:0"));
    // The largest 64-bit value would print as -1 if it passed through a signed type.
    EXPECT_EQ(identityText(std::numeric_limits<quint64>::max(), 1), QStringLiteral("18446744073709551615:1"));
    const struct stat st = lstatOf(QStringLiteral("/"));
    EXPECT_EQ(identityText(st), QString::number(quint64(st.st_dev)) + ':' + QString::number(quint64(st.st_ino)));
}
