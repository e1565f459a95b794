// Trash folders the user cannot open or reach; needs an ordinary user (CI runs it again
// under setpriv).
#include "platform/TrashEmptier.h"
#include "platform/TrashLocations.h"

#include "support/TempDir.h"

#include <QDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

using namespace dozi;
using namespace dozi::test;

namespace {

TEST(TrashEmptierPermissionTest, AnUnopenableTrashIsAnErrorAndAnUnsearchableTopIsSkipped)
{
    DOZI_SKIP_IF_ROOT();
    const QString home = QString::fromUtf8(TrashLocations::homeTrashPath());
    makeDir(home + "/files");
    writeFile(home + "/files/a", "a");
    TempDir top;
    const QString hidden = top.file("hidden");
    makeDir(hidden + "/.Trash-" + QString::number(geteuid()) + "/files");
    writeFile(hidden + "/.Trash-" + QString::number(geteuid()) + "/files/b", "b");
    ASSERT_EQ(::chmod(home.toUtf8().constData(), 0), 0);
    ASSERT_EQ(::chmod(hidden.toUtf8().constData(), 0), 0);

    const TrashEmptyingReport report = TrashEmptier(QList<QByteArray>{hidden.toUtf8()}).run();
    ::chmod(home.toUtf8().constData(), 0700);
    ::chmod(hidden.toUtf8().constData(), 0700);

    EXPECT_EQ(report.failures, 1);
    EXPECT_EQ(report.foldersOpened, 0);
    EXPECT_EQ(report.removed, 0);
    EXPECT_EQ(report.firstPath, home);
    ASSERT_TRUE(report.firstError);
    EXPECT_TRUE(report.firstError->isPosix(EACCES));
    EXPECT_EQ(readFile(home + "/files/a"), "a");
    EXPECT_EQ(readFile(hidden + "/.Trash-" + QString::number(geteuid()) + "/files/b"), "b");
    removeTree(home);
}

TEST(TrashEmptierPermissionTest, ReadOnlyFoldersOfOursAreEmptiedToo)
{
    DOZI_SKIP_IF_ROOT();
    const QString home = QString::fromUtf8(TrashLocations::homeTrashPath());
    makeDir(home + "/files/cache/pkg/sub");
    makeDir(home + "/files/closed/inner");
    makeDir(home + "/info");
    writeFile(home + "/files/cache/pkg/sub/file.go", "go");
    writeFile(home + "/files/closed/inner/x", "x");
    writeFile(home + "/info/cache.trashinfo", "[Trash Info]\nPath=/cache\n");
    for (const char* folder : {"/files/cache/pkg/sub", "/files/cache/pkg", "/files/cache"})
        ASSERT_EQ(::chmod((home + folder).toUtf8().constData(), 0555), 0);
    ASSERT_EQ(::chmod((home + "/files/closed/inner").toUtf8().constData(), 0), 0);

    const TrashEmptyingReport report = TrashEmptier(QList<QByteArray>{}).run();

    EXPECT_EQ(report.failures, 0) << report.firstPath.toStdString();
    EXPECT_EQ(report.removed, 2);
    EXPECT_TRUE(QDir(home + "/files").isEmpty());
    EXPECT_TRUE(QDir(home + "/info").isEmpty());
    removeTree(home);
}

TEST(TrashEmptierPermissionTest, AnUnopenableFilesFolderKeepsEveryInfoFile)
{
    DOZI_SKIP_IF_ROOT();
    TempDir top;
    const QString trash = top.file(".Trash-" + QString::number(geteuid()));
    makeDir(trash + "/files");
    makeDir(trash + "/info");
    writeFile(trash + "/files/a", "a");
    writeFile(trash + "/info/a.trashinfo", "[Trash Info]\nPath=a\n");
    ASSERT_EQ(::chmod((trash + "/files").toUtf8().constData(), 0), 0);

    const TrashEmptyingReport report = TrashEmptier(QList<QByteArray>{top.path().toUtf8()}).run();
    ::chmod((trash + "/files").toUtf8().constData(), 0700);

    EXPECT_EQ(report.failures, 1);
    EXPECT_EQ(report.removed, 0);
    ASSERT_TRUE(report.firstError);
    EXPECT_TRUE(report.firstError->isPosix(EACCES));
    EXPECT_EQ(report.firstError->text(), Error::posix(EACCES, ".Trash-" + QString::number(geteuid()) + "/files").text());
    EXPECT_EQ(readFile(trash + "/files/a"), "a");
    EXPECT_EQ(readFile(trash + "/info/a.trashinfo"), "[Trash Info]\nPath=a\n");
}

} // namespace
