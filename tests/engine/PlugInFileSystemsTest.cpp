// Copies and moves to the file systems people plug in, mounted for real: exFAT and NTFS
// through FUSE, ext2 with whole-second times, ramfs without user attributes, and tmpfs.
#include "OperationFixture.h"

#include "execution/OperationPerformer.h"
#include "listing/FileTagMetadata.h"
#include "platform/TreeCopy.h"

#include <QDir>
#include <QDirIterator>

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace dozi;
using namespace dozi::test;

namespace {

using Kind = MountedFileSystem::Kind;

// The plan's warnings are searched for these exact texts, so a change of wording in the planner
// has to be made here too.
const QString attributesWarning =
    QStringLiteral("The destination does not keep tags or other extended attributes. Copies there will not have them.");
const QString modesWarning = QStringLiteral(
    "The destination does not keep permissions. Copies there will have the permissions it gives every item.");
const QString timesWarning =
    QStringLiteral("The destination keeps modification times less precisely. Copies there will have their times rounded.");

// The first three fields decide which warnings a plan must carry, links whether a tree holding a
// symbolic link is refused, and holes whether the disk use of the sparse copy is checked.
struct Expected {
    bool attributes; // keeps user attributes and tags
    bool modes;
    bool fineTimes;
    bool links;
    bool holes;      // a sparse copy stays sparse
};

// The values follow the field order of Expected. For example, ext2 lacks fineTimes alone, so its
// plans carry just the warning about times, while exFAT plans carry all three.
Expected expectedOf(Kind kind)
{
    switch (kind) {
    case Kind::exfat:
        return {false, false, false, false, false};
    case Kind::ntfs:
        return {true, false, false, true, false};
    case Kind::ext2:
        return {true, true, false, true, true};
    case Kind::ramfs:
        return {false, true, true, true, false}; // counts every page of a file as in use
    case Kind::tmpfs:
        return {true, true, true, true, true};
    }
    return {};
}

// Looks at the folder's direct entries, not below them. The Hidden filter is needed because
// staging names start with a dot.
QStringList stagingNames(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral(".dozi-*")}, QDir::AllEntries | QDir::Hidden | QDir::System);
}

// Takes the parameter through WithParamInterface because OperationTest already derives from
// ::testing::Test; TestWithParam would bring in that base a second time.
class PlugInFileSystemsTest : public OperationTest, public ::testing::WithParamInterface<Kind> {
protected:
    void SetUp() override
    {
        // The base comes first, since it opens the engine the tests run on. Each item made after
        // it then probes one ability of a destination: times and tags, nesting, a name with a
        // colon, a symbolic link, or holes.
        OperationTest::SetUp();
        makeDir(path("src/folder/sub"));
        writeFile(path("src/timed.txt"), "timed");
        // The nanoseconds are not zero, so a destination that stores whole seconds has something
        // to lose.
        setTimes(path("src/timed.txt"), 1600000000, 123456789);
        ASSERT_TRUE(FileTagMetadata::setNames(url("src/timed.txt"), {QStringLiteral("Red")}).ok());
        writeFile(path("src/folder/a.txt"), "a");
        writeFile(path("src/10:30 notes.txt"), "colon");
        writeFile(path("src/folder/sub/b.txt"), "b");
        makeDir(path("src/linked"));
        writeFile(path("src/linked/target.txt"), "t");
        // The target is relative, so a copied link points at the copied target.txt beside it and
        // not back into the source.
        ASSERT_EQ(::symlink("target.txt", path("src/linked/link").toUtf8().constData()), 0);
        // 16 MiB with 4 KiB of data in the middle.
        const int fd = ::open(path("src/sparse.bin").toUtf8().constData(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        // ftruncate sets the length to 16777216 bytes without writing data. The 4096 bytes written
        // at offset 8388608 then leave a hole on either side.
        ASSERT_EQ(::ftruncate(fd, 16 << 20), 0);
        const QByteArray data(4096, 'd');
        ASSERT_EQ(::pwrite(fd, data.constData(), size_t(data.size()), 8 << 20), data.size());
        ::close(fd);
    }
};

// Each item is copied and moved to the mounted file system and each is undone. It either
// succeeds, verified, with the plan saying beforehand what the destination drops, or is refused
// at planning with a text naming the item. Nothing is ever left under a staging name.
TEST_P(PlugInFileSystemsTest, CopyMoveAndUndo)
{
    const Kind kind = GetParam();
    MountedFileSystem fs(kind);
    DOZI_REQUIRE_MOUNTED(fs);
    const Expected expected = expectedOf(kind);

    for (const QString item : {"timed.txt", "folder", "sparse.bin", "linked", "10:30 notes.txt"}) {
        // The copy runs first and is undone, so the move that follows finds the same source and a
        // free name at the destination.
        for (const OperationKind operation : {OperationKind::copy, OperationKind::move}) {
            SCOPED_TRACE(item.toStdString() + (operation == OperationKind::copy ? " copied" : " moved"));
            const QString source = path("src/" + item);
            const QMap<QString, QString> before = describeTree(source);
            // Calls the engine directly because planned() would report the refusals expected below
            // as failures.
            const Result<FileOperationPlan> plan =
                engine->plan(operation, {url(source)}, fileUrl(fs.path()), std::nullopt, CollisionPolicy::keepBoth, {});
            // The plan covers the whole tree: the item is the folder "linked", yet the text must
            // name the link inside it.
            if (item == "linked" && !expected.links) {
                ASSERT_FALSE(plan.ok());
                EXPECT_EQ(plan.error().text(),
                          "“" + path("src/linked/link") + "” is a symbolic link, which the destination cannot hold.");
                continue;
            }
            // Only exFAT is expected to refuse the colon. On the NTFS mount the same name must be
            // copied, moved and undone like the rest.
            if (item == "10:30 notes.txt" && kind == Kind::exfat) {
                ASSERT_FALSE(plan.ok());
                EXPECT_EQ(plan.error().text(),
                          "The name of “" + source + "” has characters the destination does not accept.");
                continue;
            }
            ASSERT_TRUE(plan.ok()) << plan.error().text().toStdString();
            // Each comparison works both ways: a warning must be there when the destination drops
            // something and absent when it does not. It holds for every item, so untagged ones
            // such as sparse.bin get the warning about tags too.
            EXPECT_EQ(plan->warnings.contains(attributesWarning), !expected.attributes);
            EXPECT_EQ(plan->warnings.contains(modesWarning), !expected.modes);
            EXPECT_EQ(plan->warnings.contains(timesWarning), !expected.fineTimes);

            const OperationReceipt done = executed(*plan);
            ASSERT_EQ(done.status, OperationStatus::completed)
                << (done.items.empty() ? "" : done.items[0].error.value_or(QString()).toStdString());
            const QString copy = fs.file(item);
            // Compares with the digest taken at planning, because after a move there is no source
            // left to read.
            EXPECT_EQ(OperationFiles::fingerprint(fileUrl(copy))->contentDigest, plan->items[0].fingerprint->contentDigest);
            EXPECT_EQ(stagingNames(fs.path()), QStringList());
            if (item == "sparse.bin" && expected.holes) {
                // st_blocks counts units of 512 bytes. A copy with its holes filled would use
                // 32768 of them, or 16 MiB, while the 4 KiB of data needs 8, far below the limit
                // of 1 MiB.
                EXPECT_LT(statOf(copy).st_blocks * 512, 1 << 20) << "holes stay holes";
            }
            if (item == "timed.txt") {
                // Whole seconds are compared, as some of these file systems drop the fraction.
                EXPECT_EQ(statOf(copy).st_mtim.tv_sec, 1600000000);
                EXPECT_EQ(FileTagMetadata::names(fileUrl(copy))->isEmpty(), !expected.attributes);
            }
            if (operation == OperationKind::move) {
                EXPECT_FALSE(exists(source));
            }

            Result<OperationReceipt> undone = engine->undo(done.id);
            ASSERT_TRUE(undone.ok()) << undone.error().text().toStdString();
            EXPECT_EQ(undone->status, OperationStatus::undone)
                << (undone->items.empty() ? "" : undone->items[0].error.value_or(QString()).toStdString());
            EXPECT_FALSE(exists(copy)) << "the copy left the drive";
            EXPECT_EQ(describeTree(source), before) << "the original is where it was";
            EXPECT_EQ(stagingNames(fs.path()), QStringList());
            // The source folder is checked as well, because undoing a move brings the item back
            // there.
            EXPECT_EQ(stagingNames(path("src")), QStringList());
        }
    }
}

// exFAT refuses RENAME_NOREPLACE; publication reserves the name first and never replaces an
// item that appears under the same name, or the same name in another case, before it.
TEST_P(PlugInFileSystemsTest, PublicationNeverReplaces)
{
    const Kind kind = GetParam();
    if (kind != Kind::exfat && kind != Kind::ntfs)
        GTEST_SKIP() << "the file systems that refuse RENAME_NOREPLACE";
    MountedFileSystem fs(kind);
    DOZI_REQUIRE_MOUNTED(fs);

    // exFAT takes "TIMED.TXT" for "timed.txt"; NTFS through ntfs-3g keeps them apart.
    const bool foldsCase = kind == Kind::exfat;
    for (const QString appearing : {"timed.txt", "TIMED.TXT"}) {
        SCOPED_TRACE(appearing.toStdString());
        // Planned while the name is still free, so the collision first arises during execution,
        // too late for keepBoth to choose another name in the plan.
        const FileOperationPlan plan = planned(OperationKind::copy, {"src/timed.txt"}, fs.path());
        engine->setItemWork(OperationPerformer::work([&](const QUrl&) { writeFile(fs.file(appearing), "theirs"); }));
        const OperationReceipt done = executed(plan);
        // On exFAT both rounds collide. On NTFS "timed.txt" does, but "TIMED.TXT" is a separate
        // file, so the copy completes beside it.
        const bool collides = appearing == "timed.txt" || foldsCase;
        EXPECT_EQ(done.status, collides ? OperationStatus::failed : OperationStatus::completed);
        EXPECT_EQ(readFile(fs.file(appearing)), "theirs") << "never replaced";
        EXPECT_EQ(stagingNames(fs.path()), QStringList());
        if (!collides) {
            EXPECT_EQ(readFile(fs.file("timed.txt")), "timed");
            ASSERT_EQ(::unlink(fs.file("timed.txt").toUtf8().constData()), 0);
        }
        // Frees the name again, so that the next round is also planned against an empty place.
        ASSERT_EQ(::unlink(fs.file(appearing).toUtf8().constData()), 0);
    }

    // Straight through the rename itself: a taken name is refused, a free one is used.
    writeFile(fs.file("one"), "one");
    // The two files differ in content, so a replacement in either direction would show when they
    // are read back.
    writeFile(fs.file("two"), "two");
    const Status taken = OperationFiles::exclusiveMove(fileUrl(fs.file("one")), fileUrl(fs.file("two")));
    ASSERT_FALSE(taken.ok());
    // A taken name has to come back as EEXIST, which tells it apart from other reasons a rename
    // can fail.
    EXPECT_TRUE(taken.error().isPosix(EEXIST)) << taken.error().text().toStdString();
    EXPECT_EQ(readFile(fs.file("one")), "one");
    EXPECT_EQ(readFile(fs.file("two")), "two");
    if (foldsCase) {
        const Status otherCase = OperationFiles::exclusiveMove(fileUrl(fs.file("one")), fileUrl(fs.file("TWO")));
        ASSERT_FALSE(otherCase.ok());
        EXPECT_TRUE(otherCase.error().isPosix(EEXIST)) << otherCase.error().text().toStdString();
        EXPECT_EQ(readFile(fs.file("two")), "two");
    }
    makeDir(fs.file("dir"));
    ASSERT_TRUE(OperationFiles::exclusiveMove(fileUrl(fs.file("dir")), fileUrl(fs.file("moved"))).ok());
    // A file must not take the name of a folder either. The move to "three" below then shows that
    // the refusals left "one" whole and still movable.
    EXPECT_FALSE(OperationFiles::exclusiveMove(fileUrl(fs.file("one")), fileUrl(fs.file("moved"))).ok());
    EXPECT_TRUE(QFileInfo(fs.file("moved")).isDir());
    ASSERT_TRUE(OperationFiles::exclusiveMove(fileUrl(fs.file("one")), fileUrl(fs.file("three"))).ok());
    EXPECT_EQ(readFile(fs.file("three")), "one");
    EXPECT_EQ(stagingNames(fs.path()), QStringList());
}

std::string kindName(const ::testing::TestParamInfo<Kind>& info)
{
    // Indexed by the enumerator's number, so the order must match Kind, and a new kind needs its
    // name here. GoogleTest accepts letters, digits and underscores in these names, so no dashes
    // or spaces.
    const char* names[] = {"exFAT", "NTFS", "ext2", "ramfs", "tmpfs"};
    return names[int(info.param)];
}

// Runs each TEST_P once per kind, under names such as
// Mounted/PlugInFileSystemsTest.CopyMoveAndUndo/exFAT.
INSTANTIATE_TEST_SUITE_P(Mounted, PlugInFileSystemsTest,
                         ::testing::Values(Kind::exfat, Kind::ntfs, Kind::ext2, Kind::ramfs, Kind::tmpfs), kindName);

// A folder copied into a bind mount of itself: the copy would find its own staging folder
// inside the source. Refused, and nothing is left inside the source.
TEST_F(OperationTest, CopyIntoABindMountOfItselfIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can bind-mount here";
    makeDir(path("src/d/sub"));
    writeFile(path("src/d/sub/f.txt"), "f");
    makeDir(path("bm"));
    if (::mount(path("src/d").toUtf8().constData(), path("bm").toUtf8().constData(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "mount --bind failed: " << std::strerror(errno);
    const QMap<QString, QString> before = describeTree(path("src/d"));
    // Gives the full path of everything below src/d, hidden names included. The list is sorted
    // because QDirIterator promises no order.
    const auto names = [&] {
        QStringList all;
        QDirIterator it(path("src/d"), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            all.append(it.next());
        all.sort();
        return all;
    };
    const QStringList namesBefore = names();
    // bm/sub is the same directory as src/d/sub, but its path does not begin with src/d, so
    // comparing path texts would not reveal the loop.
    const Result<FileOperationPlan> plan =
        engine->plan(OperationKind::copy, {url("src/d")}, url("bm/sub"), std::nullopt, CollisionPolicy::keepBoth, {});
    // The refusal may come from planning or from execution; either way the user must get the same
    // text.
    if (plan.ok()) {
        const OperationReceipt done = executed(*plan);
        EXPECT_EQ(done.status, OperationStatus::failed);
        EXPECT_EQ(done.items[0].error, "A folder cannot be placed inside itself, including through a symbolic link.");
    } else {
        EXPECT_EQ(plan.error().text(), "A folder cannot be placed inside itself, including through a symbolic link.");
    }
    ::umount2(path("bm").toUtf8().constData(), MNT_DETACH);
    EXPECT_EQ(describeTree(path("src/d")), before) << "nothing left inside the source";

    // The tree copy on its own, whatever planning said: it never descends into its own copy.
    ASSERT_EQ(::mount(path("src/d").toUtf8().constData(), path("bm").toUtf8().constData(), nullptr, MS_BIND, nullptr), 0);
    // The destination is src/d/sub/copy under another path, so a walk of src/d would come upon the
    // copy while it is being made.
    const Status copied = TreeCopy::copy(url("src/d"), url("bm/sub/copy"));
    ASSERT_FALSE(copied.ok());
    EXPECT_EQ(copied.error().text(), "A folder cannot be placed inside itself, including through a symbolic link.");
    // Removes whatever the stopped copy had already made. This has to happen before the unmount,
    // since the path through bm leads there only while the mount stands, and before the names are
    // compared.
    ASSERT_TRUE(TreeCopy::remove(url("bm/sub/copy")).ok());
    ::umount2(path("bm").toUtf8().constData(), MNT_DETACH);
    EXPECT_EQ(names(), namesBefore);
}

} // namespace
