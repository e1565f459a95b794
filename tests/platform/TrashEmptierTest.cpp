// Emptying the trash folders the trash provider fills, on real folders: the home trash in
// the test's own data folder and a folder under the build tree standing as a mount top.
#include "platform/SystemTrashProvider.h"
#include "platform/TrashEmptier.h"

#include "common/FileUrl.h"
#include "platform/TrashLocations.h"
#include "support/HangingMount.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace dozi;
using namespace dozi::test;

namespace {

QString homeTrash() { return QString::fromUtf8(TrashLocations::homeTrashPath()); }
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

    const TrashEmptyingReport report = TrashEmptier(QList<QByteArray>{}).run();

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
    const TrashEmptyingReport report = TrashEmptier(QList<QByteArray>{dir.path().toUtf8()}).run();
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
        const TrashEmptyingReport report = TrashEmptier(tops).run();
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

    const TrashEmptyingReport report = TrashEmptier(QList<QByteArray>{top.path().toUtf8()}).run();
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

    const TrashEmptyingReport report = TrashEmptier(QList<QByteArray>{top.path().toUtf8()}).run();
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

// A failure deep inside an item names it by its place in the Trash, cut in the middle.
TEST_F(TrashEmptierTest, ADeepFailureIsNamedShortly)
{
    TempDir top;
    const QString trash = top.file(".Trash-" + uidText());
    fillTrash(trash, {});
    QString inside = "item";
    for (int level = 0; level < 20; ++level)
        inside += "/a-folder-with-a-rather-long-name-" + QString::number(level);
    makeDir(trash + "/files/" + inside);
    writeFile(trash + "/files/" + inside + "/locked", "l");
    writeFile(trash + "/info/item.trashinfo", "[Trash Info]\nPath=item\n");
    if (!setImmutable(trash + "/files/" + inside + "/locked", true))
        GTEST_SKIP() << "cannot make a file immutable here: " << std::strerror(errno);

    const TrashEmptyingReport report = TrashEmptier(QList<QByteArray>{top.path().toUtf8()}).run();
    setImmutable(trash + "/files/" + inside + "/locked", false);

    ASSERT_TRUE(report.firstError);
    const QString shown = inside + "/locked";
    const QString cut = shown.left(99) + QChar(0x2026) + shown.right(100);
    EXPECT_EQ(report.firstError->text(), Error::posix(EPERM, cut).text());
    EXPECT_EQ(report.firstPath, trash + "/files/" + shown);
    EXPECT_TRUE(exists(trash + "/info/item.trashinfo"));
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

    const TrashEmptyingReport report = TrashEmptier(QList<QByteArray>{top.path().toUtf8()}).run();
    ::umount2(target.constData(), MNT_DETACH);

    EXPECT_EQ(report.failures, 1);
    EXPECT_EQ(report.firstPath, trash + "/files/holder/mounted");
    ASSERT_TRUE(report.firstError);
    EXPECT_TRUE(report.firstError->isPosix(EBUSY));
    EXPECT_EQ(readFile(source.file("precious")), "keep");
    EXPECT_EQ(namesIn(trash + "/files"), QStringList{"holder"});
    EXPECT_EQ(namesIn(trash + "/info"), QStringList{"holder.trashinfo"});
}

// A mount that stops answering is left behind within the bound and named; one that answers
// with an error is reported as before; the places after them are still emptied.
TEST_F(TrashEmptierTest, AMountThatStopsAnsweringIsLeftAndNamed)
{
    DOZI_ENTER_PRIVATE_MOUNTS_OR_SKIP();
    TempDir dir;
    const QString trashName = ".Trash-" + uidText();
    HangingMount hung(dir.file("hung"), {{".Trash", trashName}, {}, 30});
    ASSERT_TRUE(hung.ok()) << hung.error()->toStdString();
    HangingMount failing(dir.file("failing"), {{}, {".Trash=5", trashName + "=5"}, 30});
    ASSERT_TRUE(failing.ok()) << failing.error()->toStdString();
    fillTrash(homeTrash(), {"home item"});
    fillTrash(dir.file("after/" + trashName), {"later item"});
    using namespace std::chrono_literals;

    const auto began = std::chrono::steady_clock::now();
    const TrashEmptyingReport report
        = TrashEmptier({dir.file("hung").toUtf8(), dir.file("failing").toUtf8(), dir.file("after").toUtf8()},
                       {1000ms, 60000ms})
              .run();
    EXPECT_LT(std::chrono::steady_clock::now() - began, 15s);
    EXPECT_EQ(report.unanswered, QList<QByteArray>{dir.file("hung").toUtf8()});
    EXPECT_FALSE(report.timedOut);
    EXPECT_EQ(report.removed, 2);
    EXPECT_EQ(report.failures, 1);
    ASSERT_TRUE(report.firstError);
    EXPECT_TRUE(report.firstError->isPosix(EIO)) << report.firstError->text().toStdString();
    EXPECT_EQ(namesIn(homeTrash() + "/files"), QStringList());
    EXPECT_EQ(namesIn(dir.file("after/" + trashName + "/files")), QStringList());

    // The whole emptying has its own bound, however patiently each place is waited for.
    fillTrash(dir.file("after/" + trashName), {"kept item"});
    const auto again = std::chrono::steady_clock::now();
    const TrashEmptyingReport outOfTime
        = TrashEmptier({dir.file("hung").toUtf8(), dir.file("after").toUtf8()}, {20000ms, 1000ms}).run();
    EXPECT_LT(std::chrono::steady_clock::now() - again, 15s);
    EXPECT_TRUE(outOfTime.timedOut);
    EXPECT_TRUE(outOfTime.unanswered.isEmpty());
    EXPECT_EQ(namesIn(dir.file("after/" + trashName + "/files")), QStringList{"kept item"});
}

// A chain of `depth` folders named "d" below `folder`, made through descriptors (the path
// is far longer than the system takes), with a file at the bottom.
void makeDeepTree(const QString& folder, int depth)
{
    int fd = ::open(folder.toUtf8().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (int level = 0; level < depth; ++level) {
        ASSERT_EQ(::mkdirat(fd, "d", 0700), 0) << level;
        const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        ASSERT_GE(next, 0) << level;
        fd = next;
    }
    const int file = ::openat(fd, "bottom", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(file, 0);
    ::close(file);
    ::close(fd);
}

// Runs the emptier with at most `limit` open descriptors.
TrashEmptyingReport emptyWithDescriptorLimit(const QList<QByteArray>& tops, rlim_t limit)
{
    struct rlimit saved {};
    ::getrlimit(RLIMIT_NOFILE, &saved);
    struct rlimit lowered = saved;
    lowered.rlim_cur = std::min<rlim_t>(limit, saved.rlim_cur);
    ::setrlimit(RLIMIT_NOFILE, &lowered);
    const TrashEmptyingReport report = TrashEmptier(tops).run();
    ::setrlimit(RLIMIT_NOFILE, &saved);
    return report;
}

// Hostile and broken trash folders, each beside a file and a folder outside the Trash: the
// emptier never touches anything outside, keeps the info file of every item it leaves, and
// reports a failure whenever something it should have removed remains.
TEST_F(TrashEmptierTest, HostileTrashFoldersAreEmptiedOnlyAsFarAsIsSafe)
{
    struct Case {
        const char* name;
        std::function<void(const QString& trash, const QString& outside)> build;
        QStringList files;    // what files/ holds afterwards
        QStringList info;     // what info/ holds afterwards
        int failures;
        QString firstText;    // the first failure's text, when one is expected
    };
    const QString uid = uidText();
    const std::vector<Case> cases{
        {"a folder nested 10,000 deep",
         [](const QString& trash, const QString&) {
             fillTrash(trash, {"a"});
             makeDir(trash + "/files/deep");
             makeDeepTree(trash + "/files/deep", 10000);
             writeFile(trash + "/info/deep.trashinfo", "[Trash Info]\nPath=deep\n");
         },
         {}, {}, 0, {}},
        {"...trashinfo names ..",
         [](const QString& trash, const QString&) {
             fillTrash(trash, {"a"});
             writeFile(trash + "/directorysizes", "");
             writeFile(trash + "/info/...trashinfo", "[Trash Info]\nPath=x\n");
         },
         {}, {"...trashinfo"}, 1,
         QStringLiteral("“info/...trashinfo”: This Trash info file names no item; it was left as it is.")},
        {"..trashinfo names .",
         [](const QString& trash, const QString&) {
             fillTrash(trash, {"a", "b"});
             writeFile(trash + "/info/..trashinfo", "[Trash Info]\nPath=x\n");
             writeFile(trash + "/info/.trashinfo", "[Trash Info]\nPath=x\n");
         },
         {}, {"..trashinfo", ".trashinfo"}, 2, {}},
        {"files/ is a file",
         [](const QString& trash, const QString&) {
             makeDir(trash + "/info");
             writeFile(trash + "/files", "not a folder");
             writeFile(trash + "/info/a.trashinfo", "[Trash Info]\nPath=a\n");
         },
         {}, {"a.trashinfo"}, 1, {}},
        {"files/ is a link to a folder outside",
         [](const QString& trash, const QString& outside) {
             makeDir(trash + "/info");
             writeFile(outside + "/a", "keep");
             link(outside, trash + "/files");
             writeFile(trash + "/info/a.trashinfo", "[Trash Info]\nPath=a\n");
         },
         {}, {"a.trashinfo"}, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir top;
        const QString trash = top.file(".Trash-" + uid);
        const QString outside = top.file("outside");
        makeDir(trash);
        makeDir(outside);
        writeFile(outside + "/precious", "keep");
        writeFile(top.file("beside"), "keep");
        c.build(trash, outside);
        const QStringList outsideBefore = namesIn(outside);

        const TrashEmptyingReport report = emptyWithDescriptorLimit({top.path().toUtf8()}, 200);

        EXPECT_EQ(report.failures, c.failures) << report.firstPath.left(300).toStdString();
        EXPECT_EQ(report.foldersOpened, 1);
        if (QFileInfo(trash + "/files").isDir() && !QFileInfo(trash + "/files").isSymLink()) {
            EXPECT_EQ(namesIn(trash + "/files"), c.files);
        }
        EXPECT_EQ(namesIn(trash + "/info"), c.info);
        EXPECT_TRUE(exists(trash + "/info"));
        EXPECT_EQ(readFile(top.file("beside")), "keep");
        EXPECT_EQ(namesIn(outside), outsideBefore);
        EXPECT_EQ(readFile(outside + "/precious"), "keep");
        if (std::string(c.name) == "...trashinfo names ..") {
            EXPECT_TRUE(exists(trash + "/directorysizes"));
        }
        if (!c.firstText.isEmpty()) {
            ASSERT_TRUE(report.firstError);
            EXPECT_EQ(report.firstError->text(), c.firstText);
        }
        if (c.failures > 0) {
            ASSERT_TRUE(report.firstError);
            EXPECT_LE(report.firstError->text().size(), 300) << report.firstError->text().toStdString();
        }
    }
}

// The home Trash as a link: trashing and emptying follow it to a folder of ours on the
// home folder's file system, and both refuse any other link with a failure, never a success
// with nothing done.
TEST_F(TrashEmptierTest, AHomeTrashThatIsALinkIsFollowedOrRefusedAlike)
{
    const QString home = homeTrash();
    ASSERT_FALSE(exists(home));
    makeDir(QFileInfo(home).path());

    // To a folder of ours beside it: used by both.
    const QString real = QFileInfo(home).path() + "/RealTrash";
    makeDir(real);
    link(real, home);
    writeFile(dir.file("doomed.txt"), "d");
    trashThroughProvider(dir.file("doomed.txt"));
    EXPECT_EQ(namesIn(real + "/files"), QStringList{"doomed.txt"});
    TrashEmptyingReport report = TrashEmptier(QList<QByteArray>{}).run();
    EXPECT_EQ(report.failures, 0);
    EXPECT_EQ(report.foldersOpened, 1);
    EXPECT_EQ(report.removed, 1);
    EXPECT_EQ(namesIn(real + "/files"), QStringList());
    EXPECT_EQ(namesIn(real + "/info"), QStringList());
    ASSERT_EQ(::unlink(home.toUtf8().constData()), 0);

    // To a file, and to nothing: refused by both.
    writeFile(dir.file("not-a-folder"), "x");
    for (const QString& target : {dir.file("not-a-folder"), dir.file("missing")}) {
        SCOPED_TRACE(target.toStdString());
        link(target, home);
        writeFile(dir.file("kept.txt"), "k");
        SystemTrashProvider provider;
        const Result<QUrl> trashed = provider.trash(fileUrl(dir.file("kept.txt")));
        ASSERT_FALSE(trashed.ok());
        EXPECT_TRUE(trashed.error().text().contains("is a link")) << trashed.error().text().toStdString();
        EXPECT_EQ(readFile(dir.file("kept.txt")), "k");

        report = TrashEmptier(QList<QByteArray>{}).run();
        EXPECT_EQ(report.failures, 1);
        EXPECT_EQ(report.removed, 0);
        ASSERT_TRUE(report.firstError);
        EXPECT_TRUE(report.firstError->text().contains("is a link")) << report.firstError->text().toStdString();
        EXPECT_FALSE(exists(dir.file("missing")));
        ASSERT_EQ(::unlink(home.toUtf8().constData()), 0);
    }
}

TEST(MountInfoTest, MountPointsAreTheFifthFieldWithEscapesDecoded)
{
    const QByteArray text = "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                            "40 22 0:35 / /media/My\\040Disk\\011x rw - vfat /dev/sdb1 rw\n"
                            "41 22 0:36 / /back\\134slash rw - tmpfs tmpfs rw\n"
                            "\n";
    EXPECT_EQ(TrashLocations::parseMountInfo(text),
              (QList<QByteArray>{"/", "/media/My Disk\tx", "/back\\slash"}));
    EXPECT_TRUE(TrashLocations::mountPoints().contains("/"));
}

} // namespace
