#include "listing/FolderWalk.h"
#include "listing/FolderPlace.h"

#include "common/FileUrl.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QFile>

#include <cstdio>
#include <sched.h>
#include <sys/mount.h>
#include <string>
#include <vector>

using namespace dozi;
using dozi::test::TempDir;

namespace {

// Folders on several levels, each with a few files, and a "skip" folder the caller never
// enters (with a subtree of its own, which a careless read-ahead would list).
void makeTree(const TempDir& dir)
{
    for (int top = 0; top < 6; ++top) {
        for (int middle = 0; middle < 4; ++middle) {
            for (int bottom = 0; bottom < 3; ++bottom) {
                const QString folder = dir.file(QStringLiteral("root/t%1/m%2/b%3").arg(top).arg(middle).arg(bottom));
                test::makeDir(folder);
                test::writeFile(folder + QStringLiteral("/file"), "x");
            }
        }
        test::makeDir(dir.file(QStringLiteral("root/t%1/skip/inner").arg(top)));
        test::writeFile(dir.file(QStringLiteral("root/t%1/note").arg(top)), "x");
    }
}

bool entered(const FileEntry& entry) { return entry.isDirectory && entry.name != QLatin1String("skip"); }

// What the caller sees: each folder taken, then the names it holds, in the walk's order.
std::vector<std::string> walkTaking(const QUrl& root, FolderWalk::Descend rule)
{
    FolderWalk walk(root, false, [](const QString&) { return true; }, FolderOutline::EntryTypes::reported,
                    std::move(rule));
    std::vector<std::string> seen;
    while (!walk.atEnd()) {
        const QUrl folder = walk.nextFolder();
        Result<FolderOutline> listed = walk.next({});
        seen.push_back(urlPath(folder).toStdString());
        if (!listed.ok()) {
            seen.push_back("error: " + listed.error().text().toStdString());
            continue;
        }
        for (const FileEntry& entry : listed->entries()) {
            seen.push_back("  " + entry.name.toStdString());
            if (entered(entry))
                walk.enter(entry.url(), *listed);
        }
        walk.release(std::move(*listed));
    }
    return seen;
}

} // namespace

// The caller's rule only guides what is listed ahead: a rule that is exact, that says yes to
// folders the caller skips, or that says no to everything, gives the same walk as none.
TEST(FolderWalk, ListingAheadNeverChangesTheWalk)
{
    TempDir dir;
    makeTree(dir);
    const QUrl root = dir.url(QStringLiteral("root"));
    const std::vector<std::string> plain = walkTaking(root, {});
    ASSERT_EQ(plain.size(), (1 + 6) + 6 * (1 + 6) + 6 * 4 * (1 + 3) + 6 * 4 * 3 * (1 + 1));
    EXPECT_EQ(plain.front(), urlPath(root).toStdString());

    const std::vector<std::pair<const char*, FolderWalk::Descend>> rules{
        {"exact", [](const FileEntry& entry, const FolderOutline&) { return entered(entry); }},
        {"too eager", [](const FileEntry&, const FolderOutline&) { return true; }},
        {"never", [](const FileEntry&, const FolderOutline&) { return false; }},
        {"every other", [](const FileEntry& entry, const FolderOutline&) { return entry.name.endsWith(u'0'); }},
    };
    for (const auto& [label, rule] : rules)
        EXPECT_EQ(walkTaking(root, rule), plain) << label;
}

// A listing is checked when it is taken, and only a check made after its children were read
// counts: a folder read after an ancestor moved is reported, not listed under its old path,
// even though the folders above it were checked before the move. The root moves once "m3" is
// taken; "late" is made after the move in "b2", which is read only when the walk gets there.
TEST(FolderWalk, FolderReadAfterAnAncestorMovedIsReported)
{
    TempDir dir;
    makeTree(dir);
    const QString readLate = QStringLiteral("/t5/m3/b2");
    FolderWalk walk(dir.url(QStringLiteral("root")), false, [](const QString&) { return true; },
                    FolderOutline::EntryTypes::reported, [readLate](const FileEntry& entry, const FolderOutline&) {
                        return entered(entry) && !urlPath(entry.url()).endsWith(readLate);
                    });
    bool moved = false;
    bool lateFolderTaken = false;
    while (!walk.atEnd()) {
        const QUrl folder = walk.nextFolder();
        Result<FolderOutline> listed = walk.next({});
        if (urlPath(folder).endsWith(readLate)) {
            lateFolderTaken = true;
            ASSERT_FALSE(listed.ok());
            EXPECT_TRUE(listed.error().isFileOperation(Error::FileOperationCase::changed));
        }
        if (!listed.ok()) {
            EXPECT_TRUE(moved) << urlPath(folder).toStdString();
            continue;
        }
        for (const FileEntry& entry : listed->entries()) {
            EXPECT_NE(entry.name, QLatin1String("late")) << urlPath(folder).toStdString();
            if (entered(entry))
                walk.enter(entry.url(), *listed);
        }
        if (!moved && urlPath(folder).endsWith(QStringLiteral("/t5/m3"))) {
            ASSERT_EQ(std::rename(dir.file(QStringLiteral("root")).toUtf8().constData(),
                                  dir.file(QStringLiteral("moved")).toUtf8().constData()),
                      0);
            test::writeFile(dir.file(QStringLiteral("moved") + readLate + QStringLiteral("/late")), "x");
            moved = true;
        }
    }
    EXPECT_TRUE(lateFolderTaken);
}

// A walk given up with listings still running ahead below it stops them and frees them.
TEST(FolderWalk, GivingUpEarlyStopsWhatWasListedAhead)
{
    TempDir dir;
    makeTree(dir);
    for (int round = 0; round < 20; ++round) {
        FolderWalk walk(dir.url(QStringLiteral("root")), false, [](const QString&) { return true; },
                        FolderOutline::EntryTypes::reported,
                        [](const FileEntry&, const FolderOutline&) { return true; });
        for (int taken = 0; taken < round % 4 && !walk.atEnd(); ++taken) {
            Result<FolderOutline> listed = walk.next({});
            ASSERT_TRUE(listed.ok());
            for (const FileEntry& entry : listed->entries()) {
                if (entered(entry))
                    walk.enter(entry.url(), *listed);
            }
        }
    }
}

// A walk stays on the mounts it found, even one made after the folder above was read (so its
// outline does not name it): the folder, pinned by its name, is refused as the top of a mount,
// and nothing of the mounted tree is listed. Needs a private mount namespace (root).
TEST(FolderOutline, AFolderMountedAfterTheFolderAboveWasReadIsRefused)
{
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        GTEST_SKIP() << "no private mount namespace here";
    TempDir dir;
    test::makeDir(dir.file(QStringLiteral("root/inner")));
    test::makeDir(dir.file(QStringLiteral("elsewhere")));
    test::writeFile(dir.file(QStringLiteral("root/inner/own")), "x");
    test::writeFile(dir.file(QStringLiteral("elsewhere/mounted")), "x");
    const auto everything = [](const QString&) { return true; };
    Result<FolderOutline> root = FolderOutline::read(dir.url(QStringLiteral("root")), nullptr, {}, false, {},
                                                     everything);
    ASSERT_TRUE(root.ok());
    const FolderPlace::Ptr inner = FolderPlace::at(dir.url(QStringLiteral("root/inner")));
    const auto readInner = [&] {
        return FolderOutline::read(inner, root->directory(), false, {}, everything,
                                   FolderOutline::EntryTypes::reported, FolderOutline::Check::now,
                                   FolderOutline::Subfolders::outlined);
    };
    ASSERT_TRUE(readInner().ok());

    const QByteArray target = QFile::encodeName(dir.file(QStringLiteral("root/inner")));
    if (::mount(QFile::encodeName(dir.file(QStringLiteral("elsewhere"))).constData(), target.constData(), nullptr,
                MS_BIND, nullptr)
        != 0)
        GTEST_SKIP() << "bind mounts were refused";
    Result<FolderOutline> mounted = readInner();
    ::umount2(target.constData(), MNT_DETACH);
    ASSERT_FALSE(mounted.ok()) << "listed " << mounted->entries().size() << " children of the mount";
    EXPECT_EQ(mounted.error().text(), FolderOutline::otherMountText());
}

// A place's URL is made from the path made last on the thread where it can: whatever the
// order places are asked for in, and across walks, each URL is the one made from the top.
TEST(FolderPlace, UrlsAreTheSameInWhateverOrderTheyAreMade)
{
    struct Walk {
        QUrl root;
        std::vector<FolderPlace::Ptr> places; // children before grandchildren
    };
    std::vector<Walk> walks;
    for (const char* top : {"/", "/home/a b", "/home/a"}) {
        Walk walk{fileUrl(QString::fromUtf8(top)), {}};
        walk.places.push_back(FolderPlace::at(walk.root));
        for (const QByteArray& name : {QByteArray("x"), QByteArray("y%z"), QByteArray("\xff\xfe"), QByteArray("x y")}) {
            walk.places.push_back(FolderPlace::child(walk.places.front(), name));
            FolderPlace::Ptr below = walk.places.back();
            for (int level = 0; level < 3; ++level) {
                below = FolderPlace::child(below, "d" + QByteArray::number(level));
                walk.places.push_back(below);
            }
        }
        walks.push_back(std::move(walk));
    }
    // The URL each place should have, made one name at a time from its walk's root.
    const auto expected = [](const FolderPlace& place) {
        std::vector<QByteArray> names;
        const FolderPlace* top = &place;
        for (; top->parent(); top = top->parent().get())
            names.push_back(top->name());
        QUrl url = top->url();
        for (auto it = names.rbegin(); it != names.rend(); ++it)
            url = childUrlFromBytes(url, *it);
        return url;
    };
    const std::vector<std::pair<std::size_t, std::size_t>> orders{
        {0, 1}, {0, 16}, {0, 4}, {0, 2}, {0, 9}, {0, 3}, {1, 16}, {2, 7}, {1, 5}, {0, 12}, {2, 1}, {2, 16}, {0, 8}};
    for (const auto& [walk, index] : orders) {
        const FolderPlace& place = *walks[walk].places[index];
        EXPECT_EQ(place.url(), expected(place)) << walk << " " << index;
        EXPECT_EQ(place.pathBytes(), pathBytes(expected(place))) << walk << " " << index;
    }
    // Every place of every walk, deepest first, then top first.
    for (const Walk& walk : walks) {
        for (auto it = walk.places.rbegin(); it != walk.places.rend(); ++it)
            EXPECT_EQ((*it)->url(), expected(**it));
        for (const FolderPlace::Ptr& place : walk.places)
            EXPECT_EQ(place->url(), expected(*place));
    }
}

// A chain as deep as a walk may go is let go of without a deep recursion.
TEST(FolderPlace, DeepChainIsFreed)
{
    FolderPlace::Ptr place = FolderPlace::at(fileUrl(QStringLiteral("/tmp")));
    for (int level = 0; level < 300000; ++level)
        place = FolderPlace::child(std::move(place), "d");
    EXPECT_EQ(place->depth(), 300000);
    place.reset();
}
