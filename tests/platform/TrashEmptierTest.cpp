// Emptying the trash folders the trash provider fills, on real folders: the home trash in
// the test's own data folder and a folder under the build tree standing as a mount top.
#include "platform/SystemTrashProvider.h"
#include "platform/TrashEmptier.h"

#include "common/FileUrl.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace dozi;
using namespace dozi::test;

namespace {

QString homeTrash() { return QString::fromUtf8(SystemTrashProvider::homeTrashPath()); }
QString uidText() { return QString::number(geteuid()); }

bool exists(const QString& path)
{
    struct stat st {};
    return ::lstat(path.toUtf8().constData(), &st) == 0;
}

QStringList namesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

void trashThroughProvider(const QString& path)
{
    SystemTrashProvider provider;
    const Result<QUrl> result = provider.trash(fileUrl(path));
    ASSERT_TRUE(result.ok()) << result.error().text().toStdString();
}

void link(const QString& target, const QString& path)
{
    ASSERT_EQ(::symlink(target.toUtf8().constData(), path.toUtf8().constData()), 0) << path.toStdString();
}

// A trash folder laid out by hand: files/NAME with info/NAME.trashinfo for each name.
void fillTrash(const QString& trash, const QStringList& names)
{
    makeDir(trash + "/files");
    makeDir(trash + "/info");
    for (const QString& name : names) {
        writeFile(trash + "/files/" + name, "data");
        writeFile(trash + "/info/" + name + ".trashinfo", "[Trash Info]\nPath=" + name.toUtf8() + "\n");
    }
}

class TrashEmptierTest : public ::testing::Test {
protected:
    void TearDown() override { removeTree(homeTrash()); }
    TempDir dir;
};

TEST_F(TrashEmptierTest, TheHomeTrashIsEmptiedWithoutFollowingLinks)
{
    // Outside the Trash: a file and a folder that links inside the Trash point to.
    writeFile(dir.file("outside.txt"), "keep");
    makeDir(dir.file("outside-folder"));
    writeFile(dir.file("outside-folder/inner.txt"), "keep");

    makeDir(dir.file("project/src/deep"));
    writeFile(dir.file("project/src/deep/main.cpp"), "int main() {}");
    writeFile(dir.file("project/readme"), "r");
    link(dir.file("outside-folder"), dir.file("project/linked-folder"));
    link(dir.file("outside.txt"), dir.file("shortcut"));
    writeFile(dir.file("plain.txt"), "p");
    trashThroughProvider(dir.file("project"));
    trashThroughProvider(dir.file("shortcut"));
    trashThroughProvider(dir.file("plain.txt"));
    // An item without an info file and an info file without its item.
    writeFile(homeTrash() + "/files/stray", "s");
    writeFile(homeTrash() + "/info/gone.trashinfo", "[Trash Info]\nPath=/gone\n");

    const TrashEmptyingReport report = SystemTrashProvider::emptyTrash({});

    EXPECT_EQ(report.failures, 0) << report.firstPath.toStdString();
    EXPECT_EQ(report.foldersOpened, 1);
    EXPECT_EQ(report.removed, 5);
    EXPECT_EQ(namesIn(homeTrash() + "/files"), QStringList());
    EXPECT_EQ(namesIn(homeTrash() + "/info"), QStringList());
    EXPECT_EQ(readFile(dir.file("outside.txt")), "keep");
    EXPECT_EQ(readFile(dir.file("outside-folder/inner.txt")), "keep");
}

TEST_F(TrashEmptierTest, NothingIsCreatedWhereThereIsNoTrash)
{
    ASSERT_FALSE(exists(homeTrash()));
    const TrashEmptyingReport report = SystemTrashProvider::emptyTrash({dir.path().toUtf8()});
    EXPECT_EQ(report, TrashEmptyingReport{});
    EXPECT_FALSE(exists(homeTrash()));
    EXPECT_EQ(namesIn(dir.path()), QStringList());
}

// Each layout of a mount top: which of its trash folders are ours to empty.
TEST_F(TrashEmptierTest, OnlyTrashFoldersOfOursUnderAMountTopAreEmptied)
{
    struct Case {
        const char* name;
        std::function<void(const QString& top)> build;
        QString kept;     // a file that must survive, relative to the top
        int opened;
    };
    const QString uid = uidText();
    const std::vector<Case> cases{
        {"own .Trash-uid",
         [](const QString& top) { fillTrash(top + "/.Trash-" + uidText(), {"a", "b"}); }, {}, 1},
        {"sticky .Trash/uid and .Trash-uid",
         [](const QString& top) {
             makeDir(top + "/.Trash");
             ::chmod((top + "/.Trash").toUtf8().constData(), 01777);
             fillTrash(top + "/.Trash/" + uidText(), {"a"});
             fillTrash(top + "/.Trash-" + uidText(), {"b"});
         },
         {}, 2},
        {".Trash not sticky",
         [](const QString& top) {
             makeDir(top + "/.Trash");
             ::chmod((top + "/.Trash").toUtf8().constData(), 0777);
             fillTrash(top + "/.Trash/" + uidText(), {"a"});
         },
         "/.Trash/" + uid + "/files/a", 0},
        {".Trash a link to a sticky folder",
         [](const QString& top) {
             makeDir(top + "/elsewhere");
             ::chmod((top + "/elsewhere").toUtf8().constData(), 01777);
             fillTrash(top + "/elsewhere/" + uidText(), {"a"});
             link(top + "/elsewhere", top + "/.Trash");
         },
         "/elsewhere/" + uid + "/files/a", 0},
        {".Trash-uid a link outside",
         [](const QString& top) {
             fillTrash(top + "/outside", {"a"});
             link(top + "/outside", top + "/.Trash-" + uidText());
         },
         "/outside/files/a", 0},
        {"the same top twice",
         [](const QString& top) { fillTrash(top + "/.Trash-" + uidText(), {"a"}); }, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir top;
        c.build(top.path());
        QList<QByteArray> tops{top.path().toUtf8()};
        if (std::string(c.name) == "the same top twice")
            tops.push_back(top.path().toUtf8() + "/");
        const TrashEmptyingReport report = SystemTrashProvider::emptyTrash(tops);
        EXPECT_EQ(report.failures, 0) << report.firstPath.toStdString();
        EXPECT_EQ(report.foldersOpened, c.opened);
        if (!c.kept.isEmpty()) {
            EXPECT_TRUE(exists(top.path() + c.kept));
            QString info = c.kept;
            EXPECT_TRUE(exists(top.path() + info.replace("/files/", "/info/") + ".trashinfo"));
        }
        for (const QString& trash : {top.file(".Trash-" + uid), top.file(".Trash/" + uid)}) {
            if (c.kept.isEmpty() && exists(trash)) {
                EXPECT_EQ(namesIn(trash + "/files"), QStringList()) << trash.toStdString();
                EXPECT_EQ(namesIn(trash + "/info"), QStringList()) << trash.toStdString();
            }
        }
    }
}

TEST_F(TrashEmptierTest, AForeignTrashFolderIsLeftAlone)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "giving a folder to another user needs root";
    TempDir top;
    const QString trash = top.file(".Trash-" + uidText());
    fillTrash(trash, {"a"});
    ASSERT_EQ(::chown(trash.toUtf8().constData(), 65534, 65534), 0);

    const TrashEmptyingReport report = SystemTrashProvider::emptyTrash({top.path().toUtf8()});
    EXPECT_EQ(report.failures, 0);
    EXPECT_EQ(report.foldersOpened, 0);
    EXPECT_TRUE(exists(trash + "/files/a"));
    EXPECT_TRUE(exists(trash + "/info/a.trashinfo"));
}

bool setImmutable(const QString& path, bool on)
{
    const int fd = ::open(path.toUtf8().constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return done;
}

TEST_F(TrashEmptierTest, AnImmutableItemIsReportedAndKeepsItsInfo)
{
    TempDir top;
    const QString trash = top.file(".Trash-" + uidText());
    fillTrash(trash, {"a", "c"});
    makeDir(trash + "/files/b");
    writeFile(trash + "/files/b/locked", "l");
    writeFile(trash + "/files/b/free", "f");
    writeFile(trash + "/info/b.trashinfo", "[Trash Info]\nPath=b\n");
    if (!setImmutable(trash + "/files/b/locked", true))
        GTEST_SKIP() << "cannot make a file immutable here: " << std::strerror(errno);

    const TrashEmptyingReport report = SystemTrashProvider::emptyTrash({top.path().toUtf8()});
    setImmutable(trash + "/files/b/locked", false);

    EXPECT_EQ(report.failures, 1);
    EXPECT_EQ(report.removed, 2);
    EXPECT_EQ(report.firstPath, trash + "/files/b/locked");
    ASSERT_TRUE(report.firstError);
    EXPECT_TRUE(report.firstError->isPosix(EPERM)) << report.firstError->text().toStdString();
    EXPECT_EQ(namesIn(trash + "/files"), QStringList{"b"});
    EXPECT_EQ(namesIn(trash + "/files/b"), QStringList{"locked"});
    EXPECT_EQ(namesIn(trash + "/info"), QStringList{"b.trashinfo"});
}

TEST_F(TrashEmptierTest, AMountInsideTheTrashIsNotEntered)
{
    TempDir top;
    TempDir source;
    writeFile(source.file("precious"), "keep");
    const QString trash = top.file(".Trash-" + uidText());
    fillTrash(trash, {"a"});
    makeDir(trash + "/files/holder/mounted");
    writeFile(trash + "/info/holder.trashinfo", "[Trash Info]\nPath=holder\n");
    const QByteArray target = (trash + "/files/holder/mounted").toUtf8();
    if (::mount(source.path().toUtf8().constData(), target.constData(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "cannot bind-mount here: " << std::strerror(errno);

    const TrashEmptyingReport report = SystemTrashProvider::emptyTrash({top.path().toUtf8()});
    ::umount2(target.constData(), MNT_DETACH);

    EXPECT_EQ(report.failures, 1);
    EXPECT_EQ(report.firstPath, trash + "/files/holder/mounted");
    ASSERT_TRUE(report.firstError);
    EXPECT_TRUE(report.firstError->isPosix(EBUSY));
    EXPECT_EQ(readFile(source.file("precious")), "keep");
    EXPECT_EQ(namesIn(trash + "/files"), QStringList{"holder"});
    EXPECT_EQ(namesIn(trash + "/info"), QStringList{"holder.trashinfo"});
}

TEST(MountInfoTest, MountPointsAreTheFifthFieldWithEscapesDecoded)
{
    const QByteArray text = "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                            "40 22 0:35 / /media/My\\040Disk\\011x rw - vfat /dev/sdb1 rw\n"
                            "41 22 0:36 / /back\\134slash rw - tmpfs tmpfs rw\n"
                            "\n";
    EXPECT_EQ(TrashEmptier::parseMountInfo(text),
              (QList<QByteArray>{"/", "/media/My Disk\tx", "/back\\slash"}));
    EXPECT_TRUE(TrashEmptier::mountPoints().contains("/"));
}

} // namespace
