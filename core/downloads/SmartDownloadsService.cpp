/*
 * Turns a flat list of entries into a sorted, grouped snapshot, and does the same for a folder
 * listed in batches. analyze() and analyzeWithKinds() go straight to makeSnapshot(); snapshots()
 * hands the listing and clock to a scan state that builds its snapshots with makeSnapshot() too,
 * and scan() drains that stream and keeps the last one. Within makeSnapshot() a first pass gives
 * each entry a slot and a tidy flag, and the copying that follows relies on both. Worker threads
 * share the inputs read-only and write to separate places, so no lock is taken.
 */
#include "downloads/SmartDownloadsService.h"

#include "common/FileUrl.h"
#include "downloads/SmartDownloadsScanState.h"
#include "downloads/TidyPlanner.h"
#include "common/ListingWorkers.h"
#include "listing/NameSort.h"

#include <array>
#include <cmath>
#include <limits>

namespace dozi {

namespace {

// Packages and links are left out even when they are flagged as directories, so they are grouped
// by kind or date like files.
bool isPhysicalFolder(const FileEntry& entry)
{
    return entry.isDirectory && !entry.isPackage && !entry.isSymbolicLink;
}

// The instants the date buckets start at, worked out once per snapshot. A bound the calendar
// cannot name is not a number, and no date is at or after it.
struct DateBounds {
    double now;
    double startOfToday;
    double startOfYesterday;
    double weekStart;
    double weekEnd;

    explicit DateBounds(const SmartDownloadsOptions& options) : now(options.now.sinceReference)
    {
        const Calendar& calendar = options.calendar;
        // Days are stepped on the calendar date and then turned into instants. Subtracting 24
        // hours instead would miss midnight when a clock change makes a day 23 or 25 hours long.
        const QDate today = calendar.day(options.now);
        startOfToday = calendar.startOfDay(today).sinceReference;
        startOfYesterday = calendar.startOfDay(today.addDays(-1)).sinceReference;
        const QDate firstDay = calendar.weekStart(today);
        weekStart = calendar.startOfDay(firstDay).sinceReference;
        weekEnd = calendar.startOfDay(firstDay.addDays(7)).sinceReference;
    }

    SmartDownloadsDateBucket bucket(const std::optional<Date>& addedAt) const
    {
        if (!addedAt || !std::isfinite(addedAt->sinceReference))
            return SmartDownloadsDateBucket::unknown;
        const double added = addedAt->sinceReference;
        // A date later than now counts as unknown rather than today, even if it falls before
        // midnight.
        if (added > now)
            return SmartDownloadsDateBucket::unknown;
        if (added >= startOfToday)
            return SmartDownloadsDateBucket::today;
        if (added >= startOfYesterday)
            return SmartDownloadsDateBucket::yesterday;
        // The earlier tests win over the week. With weeks starting on Monday and now on a
        // Wednesday, Monday is thisWeek but Tuesday is already yesterday; when now is a Monday,
        // Sunday is yesterday although it belongs to the week before.
        if (added >= weekStart && added <= weekEnd)
            return SmartDownloadsDateBucket::thisWeek;
        return SmartDownloadsDateBucket::older;
    }
};

// A group's slot: a kind's or a date bucket's number (eight kinds, five buckets).
constexpr size_t groupSlots = 8;
// Below this many entries the three parts of a snapshot are not worth three threads.
constexpr size_t smallestParallelCount = 8192;

// Both arguments must be zero or more: then largest - total cannot overflow, and the test is made
// without ever computing a sum that would. With total at largest - 5, a size of 5 gives largest
// exactly and a size of 6 is held there.
qint64 addSaturating(qint64 total, qint64 size)
{
    constexpr qint64 largest = std::numeric_limits<qint64>::max();
    return size > largest - total ? largest : total + size;
}

SmartDownloadsGroup kindGroup(FileKind kind, std::vector<FileEntry> entries)
{
    return SmartDownloadsGroup{QStringLiteral("kind-") + kind.rawValue(), kind.title(), kind.symbol(), kind,
                               std::nullopt, SmartDownloadsGroupNature::virtualGroup, std::move(entries)};
}

SmartDownloadsGroup dateGroup(SmartDownloadsDateBucket bucket, std::vector<FileEntry> entries)
{
    const QString symbol = bucket == SmartDownloadsDateBucket::unknown ? QStringLiteral("calendar.badge.questionmark")
                                                                       : QStringLiteral("calendar");
    return SmartDownloadsGroup{QStringLiteral("added-") + caseName(bucket), title(bucket), symbol, std::nullopt,
                               bucket, SmartDownloadsGroupNature::virtualGroup, std::move(entries)};
}

} // namespace

SmartDownloadsService::SmartDownloadsService(DirectoryService directory, MonotonicClock clock, BatchSource batches)
    : directory_(directory), clock_(std::move(clock)), batches_(std::move(batches))
{
    if (!clock_)
        clock_ = [] { return std::chrono::steady_clock::now(); };
    if (!batches_) {
        batches_ = [directory](const QUrl& url, bool showHidden, int batchSize,
                               const CancellationFlag& cancellation) -> BatchStep {
            // The stream sits behind a shared pointer because std::function needs a copyable
            // callable; copies of the step then advance the same stream instead of each starting
            // over.
            auto stream = std::make_shared<DirectoryBatchStream>(
                directory.batches(url, showHidden, batchSize, cancellation));
            return [stream] { return stream->next(); };
        };
    }
}

SmartDownloadsSnapshot SmartDownloadsService::analyze(const std::vector<FileEntry>& entries, const QUrl& folder,
                                                      const SmartDownloadsOptions& options)
{
    // Each given entry counts as one metadata read, and the budgets in the options are not
    // consulted.
    return makeSnapshot(entries, folder, options, SmartDownloadsCompletion::complete, int(entries.size()));
}

SmartDownloadsService::Analysis SmartDownloadsService::analyzeWithKinds(const std::vector<FileEntry>& entries,
                                                                        const QUrl& folder,
                                                                        const SmartDownloadsOptions& options)
{
    Analysis analysis;
    analysis.snapshot = makeSnapshot(entries, folder, options, SmartDownloadsCompletion::complete,
                                     int(entries.size()), &analysis.kindGroups);
    return analysis;
}

// Sorts pointers, places each entry in a slot, copies the parts, then assembles the groups in a
// fixed order. kindGroups may be null, which skips the kind breakdown; otherwise its old content
// is replaced.
SmartDownloadsSnapshot SmartDownloadsService::makeSnapshot(const std::vector<FileEntry>& entries, const QUrl& root,
                                                           const SmartDownloadsOptions& options,
                                                           SmartDownloadsCompletion completion,
                                                           int metadataReadCount,
                                                           std::vector<SmartDownloadsGroup>* kindGroups)
{
    SmartDownloadsSnapshot snapshot;
    snapshot.root = standardized(root);
    snapshot.grouping = options.grouping;
    snapshot.completion = completion;
    snapshot.metadataReadCount = metadataReadCount;

    // The listing's own order, each name's key made once.
    std::vector<const FileEntry*> pointers;
    pointers.reserve(entries.size());
    for (const FileEntry& entry : entries)
        pointers.push_back(&entry);
    // Holds indices into entries, so entries must not change until the copying is done.
    const std::vector<size_t> order = NameSort::order(pointers);

    // Where each entry goes is worked out first (in runs of the order, on the listing's
    // threads), so that every part is made at its final size: no part grows, and no entry is
    // copied twice. Copying an entry touches each of its texts, so the parts (all entries, the
    // groups, the tidy split and the kind groups asked for beside them) are then copied on
    // the listing's threads at once.
    const DateBounds bounds(options);
    const bool byKind = options.grouping == SmartDownloadsGrouping::kind;
    // These are indexed by position in the sorted order, not by index in entries. Whole bytes let
    // threads write neighbouring elements at once, which the packed bits of a vector<bool> would
    // not allow.
    std::vector<quint8> slots(order.size());
    std::vector<quint8> kindSlots(kindGroups ? order.size() : 0);
    std::vector<quint8> excluded(order.size());
    // One past the last group slot, hence the groupSlots + 1 counters in each tally.
    constexpr quint8 folderSlot = groupSlots;
    struct Tally {
        std::array<size_t, groupSlots + 1> slotCounts{};
        std::array<size_t, groupSlots + 1> kindSlotCounts{};
        size_t excluded = 0;
        int unknownAddedDate = 0;
    };
    // 8191 entries are placed in one run on the calling thread; 8192 entries with 3 helpers make 4
    // runs of 2048.
    const size_t runs = order.size() < smallestParallelCount ? 1 : size_t(ListingWorkers::helperCount()) + 1;
    std::vector<Tally> tallies(runs);
    const auto place = [&](size_t run) {
        Tally& tally = tallies[run];
        // A run ends where the next begins, so each position is visited once even when the
        // division is uneven: 10000 entries in 3 runs split at 3333 and 6666.
        for (size_t position = order.size() * run / runs; position < order.size() * (run + 1) / runs; ++position) {
            const FileEntry& entry = entries[order[position]];
            const SmartDownloadsDateBucket bucket = bounds.bucket(entry.addedAt);
            // Counted for folders too and under either grouping, so the total can exceed the size
            // of the unknown date group.
            if (bucket == SmartDownloadsDateBucket::unknown)
                ++tally.unknownAddedDate;
            const bool folder = isPhysicalFolder(entry);
            // The kind's number indexes the counters and later the group arrays, so it must stay
            // below groupSlots; a ninth kind would need a larger constant.
            const quint8 kindSlot = folder ? folderSlot : quint8(entry.kind.value());
            // A real folder keeps its own slot under both groupings, so it never appears in a date
            // group.
            const quint8 slot = folder || byKind ? kindSlot : quint8(bucket);
            slots[position] = slot;
            ++tally.slotCounts[slot];
            if (kindGroups) {
                kindSlots[position] = kindSlot;
                ++tally.kindSlotCounts[kindSlot];
            }
            // Only a flag is kept here. The reason's text is made again when the exclusions are
            // copied, which avoids holding a string for each entry between the passes.
            excluded[position] = exclusionReason(entry).has_value() ? 1 : 0;
            tally.excluded += excluded[position];
        }
    };
    if (runs == 1)
        place(0);
    else
        ListingWorkers::forEach(runs, place, ListingWorkers::Grain::coarse);
    // The runs must all have ended by now, as their tallies are read without a lock. Summing them
    // gives the exact sizes reserved below.
    std::array<size_t, groupSlots + 1> slotCounts{};
    std::array<size_t, groupSlots + 1> kindSlotCounts{};
    size_t excludedCount = 0;
    for (const Tally& tally : tallies) {
        for (size_t slot = 0; slot <= groupSlots; ++slot) {
            slotCounts[slot] += tally.slotCounts[slot];
            kindSlotCounts[slot] += tally.kindSlotCounts[slot];
        }
        excludedCount += tally.excluded;
        snapshot.unknownAddedDateCount += tally.unknownAddedDate;
    }

    std::vector<FileEntry> folders;
    std::array<std::vector<FileEntry>, groupSlots> groups;
    std::array<std::vector<FileEntry>, groupSlots> kinds;
    // Each part fills containers that no other part touches and only reads the slots, flags and
    // entries, which is what allows the parts to run at once. A new part must keep to that.
    const auto copyPart = [&](size_t part) {
        switch (part) {
        case 0:
            snapshot.entries.reserve(order.size());
            for (const size_t index : order)
                snapshot.entries.push_back(entries[index]);
            break;
        case 1:
            folders.reserve(slotCounts[folderSlot]);
            for (size_t slot = 0; slot < groupSlots; ++slot)
                groups[slot].reserve(slotCounts[slot]);
            for (size_t position = 0; position < order.size(); ++position) {
                const FileEntry& entry = entries[order[position]];
                (slots[position] == folderSlot ? folders : groups[slots[position]]).push_back(entry);
            }
            break;
        case 2:
            snapshot.exclusions.reserve(excludedCount);
            snapshot.tidyEligibleEntries.reserve(order.size() - excludedCount);
            for (size_t position = 0; position < order.size(); ++position) {
                const FileEntry& entry = entries[order[position]];
                // The flag came from the same test on the same entry, so the reason is present to
                // dereference. Each entry lands in exactly one of the two lists.
                if (excluded[position])
                    snapshot.exclusions.push_back(TidyExclusion{entry.url(), *exclusionReason(entry)});
                else
                    snapshot.tidyEligibleEntries.push_back(entry);
            }
            break;
        default:
            // Real folders are skipped, so the breakdown holds just the virtual kind groups.
            for (size_t slot = 0; slot < groupSlots; ++slot)
                kinds[slot].reserve(kindSlotCounts[slot]);
            for (size_t position = 0; position < order.size(); ++position)
                if (kindSlots[position] != folderSlot)
                    kinds[kindSlots[position]].push_back(entries[order[position]]);
            break;
        }
    };
    // The fourth part reads kindSlots, which is left empty when no kind groups were asked for, so
    // it must not run then.
    const size_t parts = kindGroups ? 4 : 3;
    if (order.size() < smallestParallelCount) {
        for (size_t part = 0; part < parts; ++part)
            copyPart(part);
    } else {
        ListingWorkers::forEach(parts, copyPart, ListingWorkers::Grain::coarse);
    }

    // The folder group comes first whatever the grouping. Groups without entries are left out,
    // here and below.
    if (!folders.empty())
        snapshot.groups.push_back(SmartDownloadsGroup{
            QStringLiteral("physical-folders"), QStringLiteral("Folders in this location"), QStringLiteral("folder"),
            FileKind(FileKind::folder), std::nullopt, SmartDownloadsGroupNature::physicalFolders, std::move(folders)});
    // Group order follows the enum's case order, not size or name. The entries are moved out, so
    // each slot can be used only once.
    if (byKind) {
        for (FileKind kind : FileKind::allCases())
            if (!groups[size_t(kind.value())].empty())
                snapshot.groups.push_back(kindGroup(kind, std::move(groups[size_t(kind.value())])));
    } else {
        for (SmartDownloadsDateBucket bucket : allCases<SmartDownloadsDateBucket>())
            if (!groups[size_t(bucket)].empty())
                snapshot.groups.push_back(dateGroup(bucket, std::move(groups[size_t(bucket)])));
    }
    if (kindGroups) {
        kindGroups->clear();
        for (FileKind kind : FileKind::allCases())
            if (!kinds[size_t(kind.value())].empty())
                kindGroups->push_back(kindGroup(kind, std::move(kinds[size_t(kind.value())])));
    }
    return snapshot;
}

// The first matching reason wins, so the order matters: a link to a folder is reported as a link,
// and a package flagged as a directory is reported as a package before the folder test sees it. No
// value means that the entry may be tidied.
std::optional<QString> SmartDownloadsService::exclusionReason(const FileEntry& entry)
{
    if (entry.isSymbolicLink)
        return QStringLiteral("Symbolic links stay in place; their targets were not inspected.");
    if (entry.isDownloading || TidyPlanner::hasPartialDownloadExtension(entry.name))
        return QStringLiteral("An active or incomplete download stays in place.");
    if (entry.availability == FileAvailability::unavailable)
        return QStringLiteral("Metadata is unavailable; this item cannot be safely included in tidy actions.");
    if (entry.availability == FileAvailability::notDownloaded)
        return QStringLiteral("Cloud-only content stays in place; no download was requested.");
    if (entry.isPackage)
        return QStringLiteral("Packages stay in place; their contents were not inspected.");
    if (entry.isDirectory)
        return QStringLiteral("Physical folders stay in place; this view does not reorganise their contents.");
    if (!entry.isWritable)
        return QStringLiteral("This file is read-only.");
    return std::nullopt;
}

// Works out the bounds anew on each call; for many entries, build one DateBounds and reuse it as
// makeSnapshot() does.
SmartDownloadsDateBucket SmartDownloadsService::dateBucket(const FileEntry& entry,
                                                           const SmartDownloadsOptions& options)
{
    return DateBounds(options).bucket(entry.addedAt);
}

qint64 SmartDownloadsService::logicalBytes(const std::vector<FileEntry>& entries)
{
    return logicalBytes(entries, [](const FileEntry&) { return true; });
}

qint64 SmartDownloadsService::logicalBytes(const std::vector<FileEntry>& entries, bool (*counted)(const FileEntry&))
{
    qint64 total = 0;
    // Cloud-only files still count with their listed size, as only unavailable ones are dropped.
    // Skipping negative sizes also keeps the total from ever falling, as addSaturating() needs.
    for (const FileEntry& entry : entries)
        if (!entry.isDirectory && !entry.isSymbolicLink && entry.availability != FileAvailability::unavailable
            && entry.size >= 0 && counted(entry))
            total = addSaturating(total, entry.size);
    return total;
}

// The scan state takes its own copies of the batch source, clock and options, so the stream does
// not refer back to this service.
SmartDownloadsSnapshotStream SmartDownloadsService::snapshots(const QUrl& folder, const SmartDownloadsOptions& options,
                                                              CancellationFlag cancellation) const
{
    return SmartDownloadsSnapshotStream(
        std::make_unique<SmartDownloadsScanState>(folder, batches_, clock_, options, std::move(cancellation)));
}

Result<SmartDownloadsSnapshot> SmartDownloadsService::scan(const QUrl& folder, const SmartDownloadsOptions& options,
                                                           CancellationFlag cancellation) const
{
    // The flag is copied, not moved, because it is tested again after the stream has ended.
    SmartDownloadsSnapshotStream stream = snapshots(folder, options, cancellation);
    std::optional<SmartDownloadsSnapshot> latest;
    for (;;) {
        Result<std::optional<SmartDownloadsSnapshot>> step = stream.next();
        if (!step.ok())
            return step.error();
        if (!step->has_value())
            break;
        // Each snapshot covers all entries gathered so far, so the newest replaces the one before
        // and nothing has to be merged.
        latest = std::move(**step);
    }
    // Catches a cancellation that arrives after the last step, so a cancelled scan does not return
    // a result.
    if (cancellation.isCancelled())
        return Error::cancelled();
    // snapshots() is virtual, so an override may return a stream that ends without giving a
    // snapshot.
    if (!latest)
        return makeSnapshot({}, folder, options, SmartDownloadsCompletion::complete, 0);
    return std::move(*latest);
}

} // namespace dozi
