#include "platform/SystemTrashProvider.h"

#include "Fixtures.h"
#include "common/FileUrl.h"
#include "platform/TrashLocations.h"
#include "support/TempDir.h"

#include <QDir>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

using namespace dozi;
using namespace dozi::test;

namespace {

QString homeTrash() { return QString::fromUtf8(TrashLocations::homeTrashPath()); }
QString uidText() { return QString::number(geteuid()); }

QUrl trashed(const QString& path)
{
    SystemTrashProvider provider;
    const Result<QUrl> result = provider.trash(fileUrl(path));
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().text().toStdString());
    return result.ok() ? result.value() : QUrl();
}

// The info file's lines, checked for the fixed layout.
QString infoPath(const QString& trashFolder, const QUrl& location)
{
    return trashFolder + "/info/" + urlName(location) + ".trashinfo";
}

QString pathLine(const QString& info)
{
    const QByteArray contents = readFile(info);
    const QRegularExpression layout(QStringLiteral(
        "^\\[Trash Info\\]\nPath=([^\n]+)\nDeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n$"));
    const auto match = layout.match(QString::fromUtf8(contents));
    EXPECT_TRUE(match.hasMatch()) << contents.toStdString();
    return match.captured(1);
}

TEST(SystemTrashProviderTest, HomeTrashIsCreatedAndListedByOtherTools)
{
    TempDir dir;
    ASSERT_FALSE(QFileInfo::exists(homeTrash())) << "each test binary starts with an empty data folder";
    const QString name = QStringLiteral("Résumé 100% #1.txt");
    writeFile(dir.file(name), "cv");

    const QUrl location = trashed(dir.file(name));
    EXPECT_EQ(urlPath(location), homeTrash() + "/files/" + name);
    EXPECT_EQ(readFile(urlPath(location)), "cv");
    EXPECT_FALSE(QFileInfo::exists(dir.file(name)));
    EXPECT_EQ(statOf(homeTrash()).st_mode & 0777, 0700u);
    EXPECT_EQ(pathLine(infoPath(homeTrash(), location)),
              QString::fromLatin1(dir.file(name).toUtf8().toPercentEncoding("/")));

    const QString listed = QString::fromUtf8(run("/usr/bin/trash-list", {}));
    EXPECT_TRUE(listed.contains(QRegularExpression(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d ") + QRegularExpression::escape(dir.file(name)) + "$",
        QRegularExpression::MultilineOption)))
        << listed.toStdString();
}

TEST(SystemTrashProviderTest, NamesAreNumberedUntilBothSlotsAreFree)
{
    TempDir dir;
    makeDir(dir.file("one"));
    makeDir(dir.file("two"));
    makeDir(dir.file("three"));
    writeFile(dir.file("one/report.pdf"), "1");
    writeFile(dir.file("two/report.pdf"), "2");
    writeFile(dir.file("three/report.pdf"), "3");

    EXPECT_EQ(urlName(trashed(dir.file("one/report.pdf"))), "report.pdf");
    // "report 2.pdf" is taken in files/ only, by something without an info file.
    writeFile(homeTrash() + "/files/report 2.pdf", "stray");
    // "report 3.pdf" is taken in info/ only.
    writeFile(homeTrash() + "/info/report 3.pdf.trashinfo", "stray");
    const QUrl second = trashed(dir.file("two/report.pdf"));
    EXPECT_EQ(urlName(second), "report 4.pdf");
    EXPECT_EQ(readFile(urlPath(second)), "2");
    EXPECT_EQ(readFile(homeTrash() + "/files/report 2.pdf"), "stray");
    EXPECT_EQ(readFile(homeTrash() + "/info/report 3.pdf.trashinfo"), "stray");
    EXPECT_FALSE(QFileInfo::exists(homeTrash() + "/info/report 2.pdf.trashinfo")) << "the info file of a lost race is removed";
    EXPECT_EQ(urlName(trashed(dir.file("three/report.pdf"))), "report 5.pdf");
}

TEST(SystemTrashProviderTest, DanglingLinksAndLongNames)
{
    TempDir dir;
    ASSERT_EQ(::symlink("/no/such/target", dir.file("dangling").toUtf8().constData()), 0);
    const QUrl link = trashed(dir.file("dangling"));
    EXPECT_TRUE(S_ISLNK(statOf(urlPath(link)).st_mode));
    EXPECT_EQ(QFileInfo(urlPath(link)).symLinkTarget(), "/no/such/target");

    // The info file adds ".trashinfo": a 250-byte name is shortened to leave room for it.
    const QString longName = QString(240, QChar(u'é')).left(124) + ".txt"; // 248 + 4 bytes
    writeFile(dir.file(longName), "long");
    const QUrl location = trashed(dir.file(longName));
    ASSERT_FALSE(location.isEmpty());
    EXPECT_LE(urlNameBytes(location).size() + 10, 255);
    EXPECT_TRUE(urlName(location).endsWith(".txt"));
    EXPECT_EQ(pathLine(infoPath(homeTrash(), location)),
              QString::fromLatin1(dir.file(longName).toUtf8().toPercentEncoding("/")));
}

TEST(SystemTrashProviderTest, FailuresLeaveNoInfoFile)
{
    TempDir dir;
    SystemTrashProvider provider;
    const Result<QUrl> missing = provider.trash(dir.url("missing"));
    ASSERT_FALSE(missing.ok());
    EXPECT_TRUE(missing.error().isPosix(ENOENT));
    EXPECT_EQ(missing.error().path(), dir.file("missing"));

    // The home trash cannot take its own parent folder.
    const QString dataHome = QFileInfo(homeTrash()).path();
    writeFile(dir.file("x"), "x");
    trashed(dir.file("x"));
    const Result<QUrl> itself = provider.trash(fileUrl(dataHome));
    ASSERT_FALSE(itself.ok());
    EXPECT_EQ(itself.error().domain(), Error::Domain::posix);
    EXPECT_EQ(QDir(homeTrash() + "/info").entryList(QDir::Files), QStringList{"x.trashinfo"});
}

TEST(SystemTrashProviderTest, RemovingTheInfoOfARestoredItem)
{
    TempDir dir;
    writeFile(dir.file("a"), "a");
    const QUrl location = trashed(dir.file("a"));
    const QString info = infoPath(homeTrash(), location);

    const Status early = SystemTrashProvider::removeTrashInfo(location);
    ASSERT_FALSE(early.ok()) << "the item is still in the Trash";
    EXPECT_TRUE(early.error().isPosix(EEXIST));
    EXPECT_TRUE(QFileInfo::exists(info));

    ASSERT_EQ(::rename(urlPath(location).toUtf8().constData(), dir.file("a").toUtf8().constData()), 0);
    EXPECT_TRUE(SystemTrashProvider::removeTrashInfo(location).ok());
    EXPECT_FALSE(QFileInfo::exists(info));
    EXPECT_TRUE(SystemTrashProvider::removeTrashInfo(location).ok()) << "already gone is fine";
    EXPECT_FALSE(SystemTrashProvider::removeTrashInfo(dir.url("a")).ok()) << "not a location in a trash";
}

TEST(SystemTrashProviderTest, OtherFileSystemsUseTheirOwnTrash)
{
    ScratchMount mount;
    DOZI_REQUIRE_SCRATCH_MOUNT(mount);
    makeDir(mount.file("docs"));
    writeFile(mount.file("docs/a b.txt"), "a");
    writeFile(mount.file("docs/c.txt"), "c");
    writeFile(mount.file("docs/d.txt"), "d");

    // No .Trash at the top: $topdir/.Trash-$uid, with paths relative to the top.
    const QUrl first = trashed(mount.file("docs/a b.txt"));
    const QString own = mount.file(".Trash-" + uidText());
    EXPECT_EQ(urlPath(first), own + "/files/a b.txt");
    EXPECT_EQ(pathLine(infoPath(own, first)), "docs/a%20b.txt");
    EXPECT_EQ(statOf(own).st_mode & 0777, 0700u);
    EXPECT_FALSE(QFileInfo::exists(homeTrash() + "/files/a b.txt"));
    EXPECT_TRUE(QString::fromUtf8(run("/usr/bin/trash-list", {})).contains(" " + mount.file("docs/a b.txt") + "\n"));

    // A .Trash without the sticky bit is not trusted.
    makeDir(mount.file(".Trash"));
    ASSERT_EQ(::chmod(mount.file(".Trash").toUtf8().constData(), 0777), 0);
    EXPECT_EQ(urlPath(trashed(mount.file("docs/c.txt"))), own + "/files/c.txt");

    // A sticky .Trash gets a folder per user.
    ASSERT_EQ(::chmod(mount.file(".Trash").toUtf8().constData(), 01777), 0);
    const QUrl third = trashed(mount.file("docs/d.txt"));
    const QString shared = mount.file(".Trash/" + uidText());
    EXPECT_EQ(urlPath(third), shared + "/files/d.txt");
    EXPECT_EQ(pathLine(infoPath(shared, third)), "docs/d.txt");

    // A sticky .Trash that is a link is not used.
    ASSERT_EQ(::rename(mount.file(".Trash").toUtf8().constData(), mount.file("real").toUtf8().constData()), 0);
    ASSERT_EQ(::symlink("real", mount.file(".Trash").toUtf8().constData()), 0);
    writeFile(mount.file("e.txt"), "e");
    EXPECT_EQ(urlPath(trashed(mount.file("e.txt"))), own + "/files/e.txt");
}

} // namespace

TEST(SystemTrashProviderTest, AnUnfinishedEntryIsRemovedOnlyInExactlyThatState)
{
    TempDir dir;
    const QString trash = homeTrash();
    makeDir(trash + "/files");
    makeDir(trash + "/info");
    const auto info = [&](const QString& path) {
        return "[Trash Info]\nPath=" + QFile::encodeName(path).toPercentEncoding("/") + "\nDeletionDate=2026-01-01T10:00:00\n";
    };
    const struct {
        const char* name;
        bool sourceThere;
        QByteArray infoText;  // of "kept.txt.trashinfo"; "" writes an empty file
        bool inFiles;
        bool removed;
    } cases[] = {
        {"the record written, the item not moved", true, "own", false, true},
        {"a record cut short while written", true, "", false, true},
        {"the item already in the Trash", true, "own", true, false},
        {"the item gone from its place", false, "own", false, false},
        {"a record of another item", true, "other", false, false},
    };
    SystemTrashProvider provider;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString source = dir.file("kept.txt");
        QFile::remove(source);
        QFile::remove(trash + "/files/kept.txt");
        if (c.sourceThere)
            writeFile(source, "item");
        if (c.inFiles)
            writeFile(trash + "/files/kept.txt", "item");
        const QByteArray text = c.infoText == "own" ? info(source) : c.infoText == "other" ? info(dir.file("x/kept.txt")) : "";
        writeFile(trash + "/info/kept.txt.trashinfo", text);

        const Result<bool> discarded = provider.discardUnfinishedEntry(fileUrl(source));
        ASSERT_TRUE(discarded.ok()) << discarded.error().text().toStdString();
        EXPECT_EQ(*discarded, c.removed);
        EXPECT_EQ(QFileInfo::exists(trash + "/info/kept.txt.trashinfo"), !c.removed);
        EXPECT_EQ(QFileInfo::exists(source), c.sourceThere);
    }
}

// One provider serves many items: what it keeps from the item before (the home trash, the
// item's folder) is used only while the paths still lead there. A trash or a folder renamed
// away and replaced between two items never receives or gives the next item.
TEST(SystemTrashProviderTest, WhatOneItemSetUpIsCheckedForTheNext)
{
    TempDir dir;
    makeDir(dir.file("folder"));
    for (const char* name : {"kept-a.txt", "kept-b.txt", "kept-c.txt", "kept-d.txt"})
        writeFile(dir.file(QStringLiteral("folder/") + name), name);
    SystemTrashProvider provider;
    const auto trash = [&](const QString& path) {
        const Result<QUrl> result = provider.trash(fileUrl(path));
        EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().text().toStdString());
        return result.ok() ? urlPath(*result) : QString();
    };

    EXPECT_EQ(trash(dir.file("folder/kept-a.txt")), homeTrash() + "/files/kept-a.txt");
    EXPECT_EQ(trash(dir.file("folder/kept-b.txt")), homeTrash() + "/files/kept-b.txt");

    // The whole trash renamed away: the next item goes to a new home trash.
    ASSERT_EQ(::rename(homeTrash().toUtf8().constData(), (homeTrash() + " old").toUtf8().constData()), 0);
    EXPECT_EQ(trash(dir.file("folder/kept-c.txt")), homeTrash() + "/files/kept-c.txt");
    EXPECT_EQ(readFile(homeTrash() + "/files/kept-c.txt"), "kept-c.txt");
    EXPECT_FALSE(QFileInfo::exists(homeTrash() + " old/files/kept-c.txt"));

    // The items' folder renamed away and another put at its path: the item named by the
    // path is the one trashed, and its record names that path.
    ASSERT_EQ(::rename(dir.file("folder").toUtf8().constData(), dir.file("moved").toUtf8().constData()), 0);
    makeDir(dir.file("folder"));
    writeFile(dir.file("folder/kept-d.txt"), "new d");
    const QString d = trash(dir.file("folder/kept-d.txt"));
    EXPECT_EQ(readFile(d), "new d");
    EXPECT_EQ(readFile(dir.file("moved/kept-d.txt")), "kept-d.txt");
    EXPECT_EQ(pathLine(homeTrash() + "/info/" + QFileInfo(d).fileName() + ".trashinfo"),
              QString::fromLatin1(dir.file("folder/kept-d.txt").toUtf8().toPercentEncoding("/")));
}
