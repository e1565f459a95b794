/*
 * Checks the step after a finished review scan: a selection of candidate ids, plus a chosen keeper
 * for each duplicate group, goes to validatedTrashEntries(), which answers with fresh entries or
 * one error text. The fixture builds a home folder, scans it in SetUp() and keeps the outcome in
 * `result`. Tests then change files on disk and validate against that stored outcome, so a refusal
 * shows that the disk was looked at again. Where a changed disk has to be accepted as the new
 * starting point, rescan() replaces `result` and ids are looked up after it.
 */
#include "ReviewTestSupport.h"

#include "listing/DirectoryService.h"
#include "listing/FileTagMetadata.h"

#include <gtest/gtest.h>

using namespace dozi;
using namespace dozi::test;
using C = SmartReviewCategory;

namespace {

constexpr double day = 86400;

// A scanned folder with a duplicate pair, a large file and an npm cache, and the result of
// scanning it.
class Validating : public ReviewHome {
protected:
    void SetUp() override
    {
        ReviewHome::SetUp();
        root = at("Downloads");
        cache = at(".npm/_cacache");
        put(root + "/keep.bin", QByteArray(3000, 'k'));
        put(root + "/copy.bin", QByteArray(3000, 'k'));
        put(root + "/large.bin", QByteArray(5000, 'l'));
        put(root + "/folder/inner.bin", QByteArray(3000, 'i'));
        put(root + "/folder/inner-copy.bin", QByteArray(3000, 'i'));
        put(cache + "/tree/a", QByteArray(10, 'a'));
        put(cache + "/loose", QByteArray(10, 'l'));
        // Dates are set after the last put(), because creating `tree/a` gives its folder a new
        // date. Validation goes by the wall clock, so the 40 days are needed here even though the
        // scan runs on a later clock.
        for (const char* item : {"tree/a", "tree", "loose"})
            age(cache + "/" + QLatin1String(item), 40);
        rescan();
    }
    void age(const QString& path, double days) const
    {
        setModified(path, qint64(Date::now().unixSeconds() - days * day));
    }
    void rescan()
    {
        const SmartReviewOptions options(true, true, {}, {fileUrl(cache)}, {}, {}, {}, 2000, 100000, 60, 1LL << 30,
                                         256LL << 20);
        // The scan is told that it is 200 days later than it is. Files written a moment ago then
        // count as 200 days old, which makes `large.bin` an old download as well as a large file.
        auto scanned = service().scan(fileUrl(root), options, Date{Date::now().sinceReference + 200 * day});
        // ASSERT leaves only this function: when a scan fails, `result` keeps its former value. In
        // SetUp() such a failure also keeps the test body from running.
        ASSERT_TRUE(scanned.ok()) << scanned.error().text().toStdString();
        result = std::move(scanned).value();
    }
    // The id of the candidate of `category` for the item named `name`.
    QString idOf(C category, const QString& name) const
    {
        for (const SmartReviewCandidate& candidate : result.candidates()) {
            // Both are compared because one file can be offered twice, as `large.bin` is under
            // large files and old downloads.
            if (candidate.category == category && candidate.entry.name == name)
                return candidate.id();
        }
        // A function that returns a value cannot use ASSERT, so a missing candidate is recorded
        // and the test goes on with an empty id.
        ADD_FAILURE() << name.toStdString();
        return {};
    }
    // Takes the first candidate with this name in whichever category, so the names under test must
    // differ between folders. A missing name gives an empty id and records no failure.
    QString entryIdOf(const QString& name) const
    {
        for (const SmartReviewCandidate& candidate : result.candidates()) {
            if (candidate.entry.name == name)
                return candidate.entry.id();
        }
        return {};
    }
    // The reference points into `result`, so it must not be kept across a rescan().
    const DuplicateGroup& groupOf(const QString& name) const
    {
        for (const DuplicateGroup& group : result.duplicateGroups) {
            for (const FileEntry& entry : group.entries) {
                if (entry.name == name)
                    return group;
            }
        }
        ADD_FAILURE() << name.toStdString();
        return result.duplicateGroups.front();
    }
    Result<std::vector<FileEntry>> validate(const std::set<QString>& ids, std::map<QString, QString> keepers = {}) const
    {
        return service().validatedTrashEntries(result, ids, keepers);
    }
    // Finds the group through the member that is to stay: for `keep.bin` the map holds one pair,
    // the id of the group of keep.bin and copy.bin, and the entry id of keep.bin.
    std::map<QString, QString> keep(const QString& name) const { return {{groupOf(name).id(), entryIdOf(name)}}; }

    QString root;
    QString cache;
    SmartReviewResult result;
};

// Keeps the order that validation returned, so a caller that does not test the order sorts first.
QStringList namesOf(const std::vector<FileEntry>& entries)
{
    QStringList names;
    for (const FileEntry& entry : entries)
        names << entry.name;
    return names;
}

const QString keeperText = QStringLiteral("Choose one keeper in every selected duplicate group. A keeper or its "
                                          "containing folder cannot be selected through another category.");

} // namespace

TEST_F(Validating, SelectionAndOrder)
{
    const auto empty = validate({});
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->empty());

    // An id that the scan did not produce is an error, not an empty selection.
    const auto unknown = validate({QStringLiteral("largeFiles:nothing")});
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error().text(), QStringLiteral("The review selection changed. Scan again."));

    // large.bin is a large file and an old download: returned once, at its first place.
    const auto twice = validate({idOf(C::largeFiles, QStringLiteral("large.bin")),
                                 idOf(C::oldDownloads, QStringLiteral("large.bin"))});
    ASSERT_TRUE(twice.ok()) << twice.error().text().toStdString();
    EXPECT_EQ(namesOf(*twice), QStringList{"large.bin"});

    // The returned entries are read afresh: they carry the current tags.
    ASSERT_TRUE(FileTagMetadata::setNames(fileUrl(root + "/large.bin"), {QStringLiteral("Red")}).ok());
    // The stored result predates the tag, so `Red` can come only from a read made during this
    // call. The tag alone does not make the file count as changed.
    const auto tagged = validate({idOf(C::largeFiles, QStringLiteral("large.bin"))});
    ASSERT_TRUE(tagged.ok());
    EXPECT_EQ(tagged->front().tags, QStringList{"Red"});
}

TEST_F(Validating, KeepersAndTouchedGroups)
{
    const QString copy = idOf(C::duplicates, QStringLiteral("copy.bin"));
    // With no keeper named, copy.bin is refused even though keep.bin is not selected and would
    // remain.
    EXPECT_EQ(validate({copy}).error().text(), keeperText);

    const auto kept = validate({copy}, keep(QStringLiteral("keep.bin")));
    ASSERT_TRUE(kept.ok()) << kept.error().text().toStdString();
    EXPECT_EQ(namesOf(*kept), QStringList{"copy.bin"});

    // The keeper also selected as a large file, or lying in a selected folder.
    const QString keepLarge = idOf(C::largeFiles, QStringLiteral("keep.bin"));
    EXPECT_EQ(validate({copy, keepLarge}, keep(QStringLiteral("keep.bin"))).error().text(), keeperText);

    // A selected large file in a group touches the group.
    EXPECT_EQ(validate({keepLarge}).error().text(), keeperText);
    // Here keep.bin goes and copy.bin stays, so one member of the group remains.
    EXPECT_TRUE(validate({keepLarge}, keep(QStringLiteral("copy.bin"))).ok());

    // The keeper's content changed with its size and date kept: the hash tells.
    const struct stat before = statOf(root + "/keep.bin");
    // 2999 + 1 bytes give the old size of 3000, and the date is put back to the nanosecond, so
    // neither can give the change away.
    put(root + "/keep.bin", QByteArray(2999, 'k') + "K");
    setModified(root + "/keep.bin", before.st_mtim.tv_sec, before.st_mtim.tv_nsec);
    EXPECT_EQ(validate({copy}, keep(QStringLiteral("keep.bin"))).error().text(),
              QStringLiteral("The duplicate keeper changed. Scan again."));
    // The content still differs, yet the error is now the one for a changed file: the date is
    // judged before the hash.
    setModified(root + "/keep.bin", 1000000000);
    EXPECT_EQ(validate({copy}, keep(QStringLiteral("keep.bin"))).error().text(),
              QStringLiteral("A reviewed file changed."));
}

TEST_F(Validating, KeeperInsideASelectedFolder)
{
    // A folder selected through the cache rules would cover its files; here the scan root's
    // own folder stands in through a hand-made candidate of the large-file category.
    SmartReviewResult withFolder = result;
    for (SmartReviewSection& section : withFolder.sections) {
        if (section.category != C::largeFiles)
            continue;
        const FileEntry folder = DirectoryService::entry(fileUrl(root + "/folder")).value();
        SmartReviewCandidate candidate = candidateOf(folder, C::largeFiles, 0);
        candidate.scopeRoot = fileUrl(root);
        candidate.relativePath = QStringLiteral("folder");
        // The candidate has to be in the result before its id is selected, since an unknown id is
        // refused with a different text. The folder is the only selected item; the group of
        // inner.bin and inner-copy.bin is reached through what the folder contains.
        section.candidates.push_back(candidate);
        const auto outcome = service().validatedTrashEntries(withFolder, {candidate.id()},
                                                             keep(QStringLiteral("inner.bin")));
        ASSERT_FALSE(outcome.ok());
        EXPECT_EQ(outcome.error().text(), keeperText);
    }
}

TEST_F(Validating, DeveloperCacheRules)
{
    const QString tree = idOf(C::developerCaches, QStringLiteral("tree"));
    const QString loose = idOf(C::developerCaches, QStringLiteral("loose"));
    const auto fine = validate({tree, loose});
    ASSERT_TRUE(fine.ok()) << fine.error().text().toStdString();
    QStringList names = namesOf(*fine);
    names.sort();
    EXPECT_EQ(names, (QStringList{"loose", "tree"}));

    const QString recentData = QStringLiteral("This cache now includes recent or unverified data. Scan again.");
    // Each change is made with the folder's date put back, so only the walk can see it.
    const struct stat folder = statOf(cache + "/tree");
    const auto restoreFolder = [&] { setModified(cache + "/tree", folder.st_mtim.tv_sec, folder.st_mtim.tv_nsec); };

    put(cache + "/tree/new", "n");
    restoreFolder();
    EXPECT_EQ(validate({tree}).error().text(), recentData);
    ::unlink(encoded(cache + "/tree/new").constData());
    restoreFolder();

    ASSERT_EQ(::symlink("a", encoded(cache + "/tree/link").constData()), 0);
    restoreFolder();
    EXPECT_EQ(validate({tree}).error().text(), recentData);
    ::unlink(encoded(cache + "/tree/link").constData());
    restoreFolder();

    makeDir(cache + "/tree/.git");
    // Aged like the other items, so the date of `.git` cannot be what refuses it.
    age(cache + "/tree/.git", 40);
    restoreFolder();
    EXPECT_EQ(validate({tree}).error().text(), recentData);
    ::rmdir(encoded(cache + "/tree/.git").constData());
    restoreFolder();
    // With the three additions gone the same id passes again, so each refusal came from the added
    // item.
    EXPECT_TRUE(validate({tree}).ok());

    // The folder itself recent by the wall clock (the scan's own `now` lies far ahead, so it
    // is still offered): refused before the walk.
    age(cache + "/tree", 1);
    // The new scan records the changed date. By its clock the folder is 1 + 200 = 201 days old, by
    // the wall clock 1 day.
    rescan();
    EXPECT_EQ(validate({idOf(C::developerCaches, QStringLiteral("tree"))}).error().text(),
              QStringLiteral("The cache item is now recent or unverified."));
}

TEST_F(Validating, HashLimit)
{
    put(root + "/huge-a", QByteArray());
    put(root + "/huge-b", QByteArray());
    // truncate() extends the empty files to 300 << 20 = 314572800 bytes that read as zeros, so the
    // two are equal in size and content without being written out.
    for (const char* name : {"huge-a", "huge-b"})
        ASSERT_EQ(::truncate(encoded(root + "/" + QLatin1String(name)).constData(), 300LL << 20), 0);
    // The last value, 536870912, lies above the file size, while the 268435456 used in rescan()
    // lies below it. The scan can thus pair the files, and the refusal comes from validation.
    const SmartReviewOptions options(false, true, {}, {}, {}, {}, {}, 4000, 100000, 60, 1LL << 30, 512LL << 20);
    auto scanned = service().scan(fileUrl(root), options, Date::now());
    ASSERT_TRUE(scanned.ok());
    result = std::move(scanned).value();
    const auto outcome = validate({idOf(C::duplicates, QStringLiteral("huge-b"))}, keep(QStringLiteral("huge-a")));
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().text(), QStringLiteral("Content hash omitted by time/file-size limit."));
}
