#include "listing/FolderWalk.h"

#include "common/FileUrl.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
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
