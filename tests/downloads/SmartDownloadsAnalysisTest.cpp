/*
 * Checks how a folder's entries are turned into groups, exclusions with reasons, tidy candidates
 * and totals. The entries are built in memory, and the clock, time zone and first weekday are
 * passed in through the options, so the date results do not depend on the machine or the day of
 * the run. The small cases pin exact texts, orders and counts. The large ones have no fixed
 * answers: they compare a big run with many one-entry runs, or the combined call with separate
 * calls.
 */
#include "DownloadsTestSupport.h"

#include "downloads/SmartDownloadsService.h"
#include "listing/DirectoryService.h"
#include "support/TempDir.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace dozi::test {
namespace {

// These sentences are compared whole with the reasons in the exclusions, so a change of wording in
// the service must be repeated here.
const QString linkSentence = QStringLiteral("Symbolic links stay in place; their targets were not inspected.");
const QString downloadSentence = QStringLiteral("An active or incomplete download stays in place.");
const QString unavailableSentence =
    QStringLiteral("Metadata is unavailable; this item cannot be safely included in tidy actions.");
const QString cloudSentence = QStringLiteral("Cloud-only content stays in place; no download was requested.");
const QString packageSentence = QStringLiteral("Packages stay in place; their contents were not inspected.");
const QString folderSentence =
    QStringLiteral("Physical folders stay in place; this view does not reorganise their contents.");
const QString readOnlySentence = QStringLiteral("This file is read-only.");

// Tuesday 8 December 2026, 15:00 at UTC+1.
const QTimeZone zone(3600);
// Gives a moment in December 2026 on the wall clock of `zone`. The time goes through Unix seconds,
// which applies the offset: at(8, 15) is 14:00 UTC on the 8th.
Date at(int day, int hour, int minute = 0, int second = 0)
{
    const QDateTime local(QDate(2026, 12, day), QTime(hour, minute, second), zone);
    return Date::fromUnixSeconds(double(local.toSecsSinceEpoch()));
}
// Initialised after `zone`, which at() reads; within one source file, such constants are set up in
// the order they are written, so this one must stay below it.
const Date now = at(8, 15);

// The limit of 2000 entries does not shorten what analyze returns: the large cases pass 10000
// entries with these same options and expect every one back.
SmartDownloadsOptions options(SmartDownloadsGrouping grouping, Qt::DayOfWeek firstDay = Qt::Monday)
{
    return SmartDownloadsOptions(grouping, 2000, 5.0, false, now, Calendar{zone, firstDay});
}

QUrl folderUrl() { return QUrl::fromLocalFile(QStringLiteral("/home/u/Downloads")); }
QUrl item(const QString& name) { return childUrl(folderUrl(), name); }

// Keeps the snapshot's order, so one comparison checks both which groups exist and how they are
// ordered.
std::vector<QString> ids(const SmartDownloadsSnapshot& snapshot)
{
    std::vector<QString> result;
    for (const SmartDownloadsGroup& group : snapshot.groups)
        result.push_back(group.id);
    return result;
}

std::vector<QString> names(const std::vector<FileEntry>& entries)
{
    std::vector<QString> result;
    for (const FileEntry& entry : entries)
        result.push_back(entry.name);
    return result;
}

TEST(SmartDownloadsAnalysis, NoEntriesAndOnlySubfolders)
{
    // The root is given with a parent step and a trailing slash, and the snapshot must report it
    // in its normal form.
    const SmartDownloadsSnapshot empty = SmartDownloadsService::analyze(
        {}, QUrl::fromLocalFile(QStringLiteral("/home/u/x/../Downloads/")), options(SmartDownloadsGrouping::kind));
    EXPECT_EQ(empty.root, folderUrl());
    EXPECT_TRUE(empty.groups.empty());
    EXPECT_TRUE(empty.exclusions.empty());
    EXPECT_TRUE(empty.tidyEligibleEntries.empty());
    EXPECT_EQ(empty.completion, SmartDownloadsCompletion::complete);
    // The casts give the list a single element type, which the loop needs; the two byte totals
    // already have it.
    for (qint64 count : {qint64(empty.metadataReadCount), qint64(empty.unknownAddedDateCount),
                         qint64(empty.totalCount()), empty.logicalBytes(), qint64(empty.excludedCount()),
                         qint64(empty.folderCount()), qint64(empty.packageCount()), qint64(empty.symbolicLinkCount()),
                         qint64(empty.cloudOnlyCount()), empty.cloudOnlyLogicalBytes(),
                         qint64(empty.downloadingCount()), qint64(empty.unavailableCount()),
                         qint64(empty.partialDownloadCount())})
        EXPECT_EQ(count, 0);

    // Zeta comes first in the input, and a plain comparison of character codes would keep it
    // there, since capitals sort before small letters. The expected order, alpha then Zeta, shows
    // that case does not decide. Only alpha has an added date, which leaves one unknown.
    const std::vector<FileEntry> folders = {
        listedEntry(item(QStringLiteral("Zeta")), FileKind::folder),
        listedEntry(item(QStringLiteral("alpha")), FileKind::folder, [](FileEntry& e) { e.addedAt = at(8, 9); }),
    };
    for (SmartDownloadsGrouping grouping : {SmartDownloadsGrouping::kind, SmartDownloadsGrouping::dateAdded}) {
        const SmartDownloadsSnapshot snapshot = SmartDownloadsService::analyze(folders, folderUrl(), options(grouping));
        // The same single group is expected for both groupings: a folder is not placed by its
        // date, although alpha was added today.
        ASSERT_EQ(ids(snapshot), std::vector<QString>{QStringLiteral("physical-folders")});
        const SmartDownloadsGroup& group = snapshot.groups[0];
        EXPECT_EQ(group.title, QStringLiteral("Folders in this location"));
        EXPECT_EQ(group.symbol, QStringLiteral("folder"));
        EXPECT_EQ(group.kind, std::optional<FileKind>(FileKind::folder));
        EXPECT_EQ(group.nature, SmartDownloadsGroupNature::physicalFolders);
        EXPECT_EQ(names(group.entries), (std::vector<QString>{QStringLiteral("alpha"), QStringLiteral("Zeta")}));
        ASSERT_EQ(snapshot.exclusions.size(), 2u);
        EXPECT_EQ(snapshot.exclusions[1].reason, folderSentence);
        EXPECT_TRUE(snapshot.tidyEligibleEntries.empty());
        EXPECT_EQ(snapshot.unknownAddedDateCount, 1);
        EXPECT_EQ(snapshot.folderCount(), 2);
        // listedEntry gives every entry a size of 1000, so a total of 0 shows that folders are
        // left out of the sum.
        EXPECT_EQ(snapshot.logicalBytes(), 0);
        EXPECT_EQ(snapshot.metadataReadCount, 2);
    }
}

TEST(SmartDownloadsAnalysis, GroupsComeInTheirOrderWithPhysicalFoldersFirst)
{
    // The input is in neither name nor group order, so the orders expected below must come from
    // the analysis.
    const std::vector<FileEntry> entries = {
        listedEntry(item(QStringLiteral("notes.txt")), FileKind::document, [](FileEntry& e) { e.addedAt = at(8, 10); }),
        listedEntry(item(QStringLiteral("a link")), FileKind::folder,
                    [](FileEntry& e) {
                        e.isDirectory = false; // as the listing reads a link
                        // Also marked as downloading, so that the link sentence expected below
                        // shows which of the two reasons wins.
                        e.isSymbolicLink = e.isDownloading = true;
                        e.addedAt = at(1, 10);
                    }),
        listedEntry(item(QStringLiteral("z.png")), FileKind::image),
        listedEntry(item(QStringLiteral("Projects")), FileKind::folder),
        listedEntry(item(QStringLiteral("b.png")), FileKind::image, [](FileEntry& e) { e.addedAt = at(7, 10); }),
    };
    const SmartDownloadsSnapshot byKind =
        SmartDownloadsService::analyze(entries, folderUrl(), options(SmartDownloadsGrouping::kind));
    // The link has the folder kind but is no directory, so it gets a kind group of its own apart
    // from the physical folders. Images come before documents although the document is first in
    // the input.
    EXPECT_EQ(ids(byKind), (std::vector<QString>{QStringLiteral("physical-folders"), QStringLiteral("kind-folder"),
                                                 QStringLiteral("kind-image"), QStringLiteral("kind-document")}));
    // The directory leads and the rest follow by name. By name alone, Projects would stand between
    // notes.txt and z.png; the link is sorted among the files.
    EXPECT_EQ(names(byKind.entries),
              (std::vector<QString>{QStringLiteral("Projects"), QStringLiteral("a link"), QStringLiteral("b.png"),
                                    QStringLiteral("notes.txt"), QStringLiteral("z.png")}));
    const SmartDownloadsGroup& images = byKind.groups[2];
    EXPECT_EQ(images.title, QStringLiteral("Images"));
    EXPECT_EQ(images.symbol, QStringLiteral("photo"));
    EXPECT_EQ(images.nature, SmartDownloadsGroupNature::virtualGroup);
    EXPECT_FALSE(images.dateBucket.has_value());
    EXPECT_EQ(names(images.entries), (std::vector<QString>{QStringLiteral("b.png"), QStringLiteral("z.png")}));
    EXPECT_EQ(images.count(), 2);
    // Two images of 1000 bytes each.
    EXPECT_EQ(images.logicalBytes(), 2000);
    // Exclusions follow the order of the entries: Projects first, then the link.
    ASSERT_EQ(byKind.exclusions.size(), 2u);
    EXPECT_EQ(byKind.exclusions[1].source, item(QStringLiteral("a link")));
    EXPECT_EQ(byKind.exclusions[1].reason, linkSentence);
    EXPECT_EQ(names(byKind.tidyEligibleEntries),
              (std::vector<QString>{QStringLiteral("b.png"), QStringLiteral("notes.txt"), QStringLiteral("z.png")}));

    const SmartDownloadsSnapshot byDate =
        SmartDownloadsService::analyze(entries, folderUrl(), options(SmartDownloadsGrouping::dateAdded));
    // No entry falls into the this-week bucket, and no empty group is made for it.
    EXPECT_EQ(ids(byDate), (std::vector<QString>{QStringLiteral("physical-folders"), QStringLiteral("added-today"),
                                                 QStringLiteral("added-yesterday"), QStringLiteral("added-older"),
                                                 QStringLiteral("added-unknown")}));
    EXPECT_EQ(byDate.groups[1].title, QStringLiteral("Today"));
    EXPECT_EQ(byDate.groups[1].symbol, QStringLiteral("calendar"));
    EXPECT_FALSE(byDate.groups[1].kind.has_value());
    EXPECT_EQ(byDate.groups[4].title, QStringLiteral("Date added unavailable"));
    EXPECT_EQ(byDate.groups[4].symbol, QStringLiteral("calendar.badge.questionmark"));
    // The link was added on the 1st, before the week that began on Monday the 7th. By date it is
    // grouped like a file, not with the physical folders.
    EXPECT_EQ(names(byDate.groups[3].entries), std::vector<QString>{QStringLiteral("a link")});
    EXPECT_EQ(byDate.unknownAddedDateCount, 2); // Projects and z.png
    EXPECT_EQ(byDate.grouping, SmartDownloadsGrouping::dateAdded);
}

TEST(SmartDownloadsAnalysis, ExclusionReasonsAndCounts)
{
    using Adjust = std::function<void(FileEntry&)>;
    const Adjust readOnly = [](FileEntry& e) { e.isWritable = false; };
    const Adjust cloud = [](FileEntry& e) { e.availability = FileAvailability::notDownloaded; };
    struct Row {
        const char* name;
        FileKind kind;
        Adjust adjust;
        QString reason; // empty: eligible
    };
    // Several rows meet more than one reason, to fix which one is reported: downloading goes
    // before read-only, and cloud-only goes before both read-only and package. Report.TMP has no
    // flag set, so its name alone marks it as incomplete, in capitals too.
    const std::vector<Row> rows = {
        {"Report.TMP", FileKind::other, {}, downloadSentence},
        {"loading.iso", FileKind::installer, [](FileEntry& e) { e.isDownloading = true; e.isWritable = false; },
         downloadSentence},
        {"gone.pdf", FileKind::document,
         [](FileEntry& e) { e.availability = FileAvailability::unavailable; e.size = 70; }, unavailableSentence},
        {"far.pdf", FileKind::document, [&](FileEntry& e) { cloud(e); readOnly(e); }, cloudSentence},
        {"Far.app", FileKind::installer, [&](FileEntry& e) { cloud(e); e.isDirectory = e.isPackage = true; },
         cloudSentence},
        {"Tool.app", FileKind::installer, [](FileEntry& e) { e.isDirectory = e.isPackage = true; }, packageSentence},
        {"locked.pdf", FileKind::document, readOnly, readOnlySentence},
        {"ok.pdf", FileKind::document, {}, {}},
    };
    std::vector<FileEntry> entries;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        entries.push_back(listedEntry(item(QString::fromUtf8(row.name)), row.kind, row.adjust));
        // Each row is analysed alone first, which ties the reason to that entry; the counts are
        // then taken from all rows together.
        const SmartDownloadsSnapshot one =
            SmartDownloadsService::analyze({entries.back()}, folderUrl(), options(SmartDownloadsGrouping::kind));
        if (row.reason.isEmpty()) {
            EXPECT_TRUE(one.exclusions.empty());
            EXPECT_EQ(one.tidyEligibleEntries.size(), 1u);
        } else {
            ASSERT_EQ(one.exclusions.size(), 1u);
            EXPECT_EQ(one.exclusions[0].reason, row.reason);
            EXPECT_TRUE(one.tidyEligibleEntries.empty());
        }
    }
    const SmartDownloadsSnapshot all =
        SmartDownloadsService::analyze(entries, folderUrl(), options(SmartDownloadsGrouping::kind));
    EXPECT_EQ(all.totalCount(), 8);
    EXPECT_EQ(all.excludedCount(), 7);
    // Far.app and Tool.app are directories too, but they count as packages and not as folders.
    EXPECT_EQ(all.folderCount(), 0);
    EXPECT_EQ(all.packageCount(), 2);
    EXPECT_EQ(all.symbolicLinkCount(), 0);
    EXPECT_EQ(all.cloudOnlyCount(), 2);
    EXPECT_EQ(all.cloudOnlyLogicalBytes(), 1000); // the cloud package is a directory
    // loading.iso counts here through its flag and Report.TMP as a partial download through its
    // name. They share a sentence but not a counter.
    EXPECT_EQ(all.downloadingCount(), 1);
    EXPECT_EQ(all.unavailableCount(), 1);
    EXPECT_EQ(all.partialDownloadCount(), 1);
    // Five of the eight entries count, at 1000 bytes each: Report.TMP, loading.iso, far.pdf,
    // locked.pdf and ok.pdf. Being excluded from tidying does not take a file out of this total.
    EXPECT_EQ(all.logicalBytes(), 5000); // not the two packages, not the unreadable file
}

TEST(SmartDownloadsAnalysis, DateBuckets)
{
    using B = SmartDownloadsDateBucket;
    // The last two fields are the expected buckets for weeks that start on Monday and on Sunday.
    struct Row {
        const char* label;
        std::optional<Date> added;
        B monday;
        B sunday;
    };
    // With `now` on Tuesday the 8th, a Monday week starts on the 7th, which is already yesterday,
    // so nothing is left for this week. A Sunday week starts on the 6th, so that one day becomes
    // this week. The rows sit on both sides of each midnight to catch errors of one second. Dates
    // after `now` and dates that are not finite count as unknown, not as today or older.
    const std::vector<Row> rows = {
        {"start of today", at(8, 0), B::today, B::today},
        {"now", now, B::today, B::today},
        {"a second after now", Date{now.sinceReference + 1}, B::unknown, B::unknown},
        {"just before today", Date{at(8, 0).sinceReference - 1}, B::yesterday, B::yesterday},
        {"start of yesterday", at(7, 0), B::yesterday, B::yesterday},
        {"two days back, Sunday", at(6, 15), B::older, B::thisWeek},
        {"start of Sunday", at(6, 0), B::older, B::thisWeek},
        {"just before Sunday", Date{at(6, 0).sinceReference - 1}, B::older, B::older},
        {"last month", at(1, 12), B::older, B::older},
        {"none", std::nullopt, B::unknown, B::unknown},
        {"not a number", Date{std::nan("")}, B::unknown, B::unknown},
        {"infinite past", Date{-std::numeric_limits<double>::infinity()}, B::unknown, B::unknown},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const FileEntry entry =
            listedEntry(item(QStringLiteral("f.txt")), FileKind::document, [&](FileEntry& e) { e.addedAt = row.added; });
        // Each row runs once per first weekday, with everything else unchanged.
        for (const auto& [firstDay, expected] : {std::pair{Qt::Monday, row.monday}, std::pair{Qt::Sunday, row.sunday}}) {
            const SmartDownloadsSnapshot snapshot = SmartDownloadsService::analyze(
                {entry}, folderUrl(), options(SmartDownloadsGrouping::dateAdded, firstDay));
            ASSERT_EQ(snapshot.groups.size(), 1u);
            EXPECT_EQ(snapshot.groups[0].dateBucket, std::optional<B>(expected)) << firstDay;
            // The group id is built from the name of the enum case, so renaming a case changes the
            // id as well.
            EXPECT_EQ(snapshot.groups[0].id, QStringLiteral("added-") + caseName(expected));
            // A date that is present but unusable is counted like a missing one.
            EXPECT_EQ(snapshot.unknownAddedDateCount, expected == B::unknown ? 1 : 0);
        }
    }
    // Two days back within a Monday week: Wednesday's view of Monday.
    SmartDownloadsOptions wednesday(SmartDownloadsGrouping::dateAdded, 0, 0, false, at(9, 15), Calendar{zone, Qt::Monday});
    const FileEntry monday =
        listedEntry(item(QStringLiteral("m.txt")), FileKind::document, [](FileEntry& e) { e.addedAt = at(7, 8); });
    // Seen from the 9th, Monday the 7th is neither today nor yesterday but is the first day of the
    // week. These options allow zero entries and zero time, and the entry must still be grouped,
    // or there would be no first group to read.
    EXPECT_EQ(SmartDownloadsService::analyze({monday}, folderUrl(), wednesday).groups[0].dateBucket,
              std::optional<B>(B::thisWeek));
}

TEST(SmartDownloadsAnalysis, OptionBudgetsAreClamped)
{
    struct Row {
        int maxEntries;
        double maxDuration;
        int entries;
        double duration;
    };
    const double infinity = std::numeric_limits<double>::infinity();
    // Entries are held to 0 through 50000 and durations to 0 through 60. A duration that is not
    // finite becomes 5.0 instead of the nearer limit: infinity does not give 60, and minus
    // infinity does not give 0. The last row lies within both ranges and passes unchanged.
    const std::vector<Row> rows = {
        {-5, infinity, 0, 5.0},   {80000, std::nan(""), 50000, 5.0}, {2000, -3, 2000, 0.0},
        {50000, 90, 50000, 60.0}, {0, -infinity, 0, 5.0},           {1, 0.25, 1, 0.25},
    };
    for (const Row& row : rows) {
        const SmartDownloadsOptions made(SmartDownloadsGrouping::kind, row.maxEntries, row.maxDuration, true, now,
                                         Calendar{zone, Qt::Sunday});
        EXPECT_EQ(made.maxEntries, row.entries) << row.maxEntries;
        EXPECT_EQ(made.maxDuration, row.duration) << row.maxDuration;
        // Only the two budgets are adjusted; the other arguments must arrive as given.
        EXPECT_TRUE(made.showHidden);
        EXPECT_EQ(made.now, now);
        EXPECT_EQ(made.calendar, (Calendar{zone, Qt::Sunday}));
    }
}

TEST(SmartDownloadsAnalysis, LogicalBytesSkipsAndSaturates)
{
    const qint64 largest = std::numeric_limits<qint64>::max();
    // The kind is the same for every entry, so only the flags and the size can decide what is
    // counted.
    const auto sized = [](const char* name, qint64 size, const std::function<void(FileEntry&)>& adjust = {}) {
        return listedEntry(item(QString::fromUtf8(name)), FileKind::other, [&](FileEntry& e) {
            e.size = size;
            if (adjust)
                adjust(e);
        });
    };
    const std::vector<FileEntry> skipped = {
        sized("folder", 10, [](FileEntry& e) { e.isDirectory = true; }),
        sized("pkg", 10, [](FileEntry& e) { e.isDirectory = e.isPackage = true; }),
        sized("link", 10, [](FileEntry& e) { e.isSymbolicLink = true; }),
        sized("lost", 10, [](FileEntry& e) { e.availability = FileAvailability::unavailable; }),
        sized("negative", -10),
        sized("cloud", 7, [](FileEntry& e) { e.availability = FileAvailability::notDownloaded; }),
        sized("file", 5),
    };
    // Only the cloud file and the plain file count: 7 + 5 = 12. Adding the negative size would
    // give 2. Cloud-only content is included because its size is known without a download.
    EXPECT_EQ(SmartDownloadsService::analyze(skipped, folderUrl(), options(SmartDownloadsGrouping::kind)).logicalBytes(),
              12);
    // The first two sizes add up to 5 more than the type can hold, so the sum must stop at the
    // maximum; a plain addition would overflow, which is undefined for signed numbers. The third
    // size checks that the total stays there once it is reached.
    const std::vector<FileEntry> huge = {sized("a", largest - 5), sized("b", 10), sized("c", 3)};
    const SmartDownloadsSnapshot snapshot =
        SmartDownloadsService::analyze(huge, folderUrl(), options(SmartDownloadsGrouping::kind));
    EXPECT_EQ(snapshot.logicalBytes(), largest);
    ASSERT_EQ(snapshot.groups.size(), 1u);
    // All three files share a kind, so their group reaches the same limit as the snapshot.
    EXPECT_EQ(snapshot.groups[0].logicalBytes(), largest);
}

// A folder large enough that the analysis splits its work over threads: every part must
// still hold each entry once, in the listing's order, as a one-thread pass over the sorted
// entries gives it.
TEST(SmartDownloadsAnalysis, LargeFoldersKeepTheListingOrderInEveryPart)
{
    const FileKind kinds[] = {FileKind::image, FileKind::document, FileKind::video, FileKind::other};
    std::vector<FileEntry> entries;
    for (int i = 0; i < 10000; ++i) {
        const bool folder = i % 97 == 0;
        // Multiplying and taking the remainder scatters the numbers without repeating one, because
        // the factor and 10007 have no common divisor and i stays below 10007: 1 gives 7919 and 2
        // gives 5831. Unique names let the comparisons below notice a lost or doubled entry.
        const QString name = QStringLiteral("item %1.%2").arg((i * 7919) % 10007).arg(folder ? "d" : "x");
        entries.push_back(listedEntry(item(name), folder ? FileKind(FileKind::folder) : kinds[i % 4], [&](FileEntry& e) {
            e.isWritable = i % 13 != 0;
            // Apart from the missing dates, some are later than `now` and so unknown too: i = 23
            // gives the 8th at 23:00, eight hours ahead.
            e.addedAt = i % 11 == 0 ? std::nullopt : std::optional<Date>(at(1 + i % 8, i % 24));
        }));
    }
    std::vector<FileEntry> sorted = entries;
    // Uses the listing's own comparison, so the expected order is not defined a second time here.
    std::stable_sort(sorted.begin(), sorted.end(), DirectoryService::nameOrder);

    for (const SmartDownloadsGrouping grouping : {SmartDownloadsGrouping::kind, SmartDownloadsGrouping::dateAdded}) {
        SCOPED_TRACE(int(grouping));
        const SmartDownloadsOptions chosen = options(grouping);
        const SmartDownloadsSnapshot snapshot = SmartDownloadsService::analyze(entries, folderUrl(), chosen);
        EXPECT_EQ(names(snapshot.entries), names(sorted));

        std::vector<QString> eligible;
        std::vector<QString> excluded;
        std::map<QString, std::vector<QString>> grouped;
        int unknown = 0;
        for (const FileEntry& entry : sorted) {
            // A one-entry analysis gives the expected group, exclusion and date count for each
            // entry. Walking the sorted list while collecting them also gives the expected order
            // within each part.
            const SmartDownloadsSnapshot one = SmartDownloadsService::analyze({entry}, folderUrl(), chosen);
            (one.exclusions.empty() ? eligible : excluded).push_back(entry.name);
            // The lookup is checked, so an entry that received no group stops the test with an
            // exception.
            grouped[one.groups.at(0).id].push_back(entry.name);
            unknown += one.unknownAddedDateCount;
        }
        EXPECT_EQ(names(snapshot.tidyEligibleEntries), eligible);
        // An exclusion holds the source URL and no entry, so the name is taken from the URL.
        std::vector<QString> excludedNames;
        for (const TidyExclusion& exclusion : snapshot.exclusions)
            excludedNames.push_back(urlName(exclusion.source));
        EXPECT_EQ(excludedNames, excluded);
        EXPECT_EQ(snapshot.unknownAddedDateCount, unknown);
        // The sizes are compared first to catch a missing group, which the loop would never visit.
        // A group that was not expected fails inside the loop, because looking up its id in the
        // map creates an empty list.
        ASSERT_EQ(snapshot.groups.size(), grouped.size());
        for (const SmartDownloadsGroup& group : snapshot.groups)
            EXPECT_EQ(names(group.entries), grouped[group.id]) << group.id.toStdString();
    }
}

// The pane's one call: the snapshot as analyze gives it, and the kind groups a by-kind
// snapshot holds, on the calling thread (few entries) and on the listing's threads.
TEST(SmartDownloadsAnalysis, WithKindsMatchesTwoSeparateAnalyses)
{
    const FileKind kinds[] = {FileKind::image, FileKind::document, FileKind::video, FileKind::archive};
    for (const int count : {40, 10000}) {
        std::vector<FileEntry> entries;
        for (int i = 0; i < count; ++i) {
            const bool folder = i % 17 == 0;
            // This takes effect only together with `folder`, so for i divisible by both 17 and 23.
            // In the run of 40 that is only i = 0; in the large run the next one is 391.
            const bool link = i % 23 == 0; // a link to a folder: in its kind group, not with the folders
            const QString name = QStringLiteral("entry %1").arg((i * 7919) % 10007);
            entries.push_back(listedEntry(item(name), folder ? FileKind(FileKind::folder) : kinds[i % 4],
                                          [&](FileEntry& e) {
                                              // The link keeps its directory flag here, unlike the
                                              // link in the ordering case above.
                                              e.isDirectory = folder;
                                              e.isSymbolicLink = folder && link;
                                              e.addedAt = std::optional<Date>(at(1 + i % 8, i % 24));
                                          }));
        }
        for (const SmartDownloadsGrouping grouping : {SmartDownloadsGrouping::kind, SmartDownloadsGrouping::dateAdded}) {
            SCOPED_TRACE(QStringLiteral("%1 entries, grouping %2").arg(count).arg(int(grouping)).toStdString());
            const SmartDownloadsService::Analysis both =
                SmartDownloadsService::analyzeWithKinds(entries, folderUrl(), options(grouping));
            // The same entries and options go through the plain call, whose result the combined
            // one must match part by part.
            const SmartDownloadsSnapshot alone = SmartDownloadsService::analyze(entries, folderUrl(), options(grouping));
            EXPECT_EQ(ids(both.snapshot), ids(alone));
            // The check of the ids above does not stop the test, so the shorter length keeps the
            // indexing in range when the group counts differ.
            for (size_t g = 0; g < std::min(both.snapshot.groups.size(), alone.groups.size()); ++g)
                EXPECT_EQ(names(both.snapshot.groups[g].entries), names(alone.groups[g].entries));
            EXPECT_EQ(names(both.snapshot.entries), names(alone.entries));
            EXPECT_EQ(names(both.snapshot.tidyEligibleEntries), names(alone.tidyEligibleEntries));
            EXPECT_EQ(both.snapshot.exclusions, alone.exclusions);
            EXPECT_EQ(both.snapshot.unknownAddedDateCount, alone.unknownAddedDateCount);

            // The expected kind groups always come from a by-kind analysis, even while the
            // snapshot is grouped by date: they must not depend on the chosen grouping. Physical
            // folders are filtered out, since they are not a virtual group.
            std::vector<SmartDownloadsGroup> expected;
            for (const SmartDownloadsGroup& group :
                 SmartDownloadsService::analyze(entries, folderUrl(), options(SmartDownloadsGrouping::kind)).groups)
                if (group.nature == SmartDownloadsGroupNature::virtualGroup)
                    expected.push_back(group);
            // This check has to stop the test, because the loop indexes both lists by the expected
            // length.
            ASSERT_EQ(both.kindGroups.size(), expected.size());
            for (size_t g = 0; g < expected.size(); ++g) {
                EXPECT_EQ(both.kindGroups[g].id, expected[g].id);
                EXPECT_EQ(both.kindGroups[g].nature, SmartDownloadsGroupNature::virtualGroup);
                EXPECT_EQ(names(both.kindGroups[g].entries), names(expected[g].entries));
            }
        }
    }
}

} // namespace
} // namespace dozi::test
