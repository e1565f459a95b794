#include "downloads/SmartDownloadsService.h"

#include "common/FileUrl.h"
#include "downloads/SmartDownloadsScanState.h"
#include "downloads/TidyPlanner.h"
#include "listing/NameSort.h"

#include <array>
#include <cmath>
#include <limits>

namespace dozi {

namespace {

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
        if (added > now)
            return SmartDownloadsDateBucket::unknown;
        if (added >= startOfToday)
            return SmartDownloadsDateBucket::today;
        if (added >= startOfYesterday)
            return SmartDownloadsDateBucket::yesterday;
        if (added >= weekStart && added <= weekEnd)
            return SmartDownloadsDateBucket::thisWeek;
        return SmartDownloadsDateBucket::older;
    }
};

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
            auto stream = std::make_shared<DirectoryBatchStream>(
                directory.batches(url, showHidden, batchSize, cancellation));
            return [stream] { return stream->next(); };
        };
    }
}

SmartDownloadsSnapshot SmartDownloadsService::analyze(const std::vector<FileEntry>& entries, const QUrl& folder,
                                                      const SmartDownloadsOptions& options)
{
    return makeSnapshot(entries, folder, options, SmartDownloadsCompletion::complete, int(entries.size()));
}

SmartDownloadsSnapshot SmartDownloadsService::makeSnapshot(const std::vector<FileEntry>& entries, const QUrl& root,
                                                           const SmartDownloadsOptions& options,
                                                           SmartDownloadsCompletion completion,
                                                           int metadataReadCount)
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
    const std::vector<size_t> order = NameSort::order(pointers);
    snapshot.entries.reserve(entries.size());
    for (size_t index : order)
        snapshot.entries.push_back(entries[index]);

    const DateBounds bounds(options);
    std::vector<FileEntry> folders;
    std::array<std::vector<FileEntry>, 8> byKind;
    std::array<std::vector<FileEntry>, 5> byDate;
    for (const FileEntry& entry : snapshot.entries) {
        const SmartDownloadsDateBucket bucket = bounds.bucket(entry.addedAt);
        if (bucket == SmartDownloadsDateBucket::unknown)
            ++snapshot.unknownAddedDateCount;
        if (isPhysicalFolder(entry))
            folders.push_back(entry);
        else if (options.grouping == SmartDownloadsGrouping::kind)
            byKind[size_t(entry.kind.value())].push_back(entry);
        else
            byDate[size_t(bucket)].push_back(entry);

        if (std::optional<QString> reason = exclusionReason(entry))
            snapshot.exclusions.push_back(TidyExclusion{entry.url(), std::move(*reason)});
        else
            snapshot.tidyEligibleEntries.push_back(entry);
    }

    if (!folders.empty())
        snapshot.groups.push_back(SmartDownloadsGroup{
            QStringLiteral("physical-folders"), QStringLiteral("Folders in this location"), QStringLiteral("folder"),
            FileKind(FileKind::folder), std::nullopt, SmartDownloadsGroupNature::physicalFolders, std::move(folders)});
    if (options.grouping == SmartDownloadsGrouping::kind) {
        for (FileKind kind : FileKind::allCases())
            if (!byKind[size_t(kind.value())].empty())
                snapshot.groups.push_back(kindGroup(kind, std::move(byKind[size_t(kind.value())])));
    } else {
        for (SmartDownloadsDateBucket bucket : allCases<SmartDownloadsDateBucket>())
            if (!byDate[size_t(bucket)].empty())
                snapshot.groups.push_back(dateGroup(bucket, std::move(byDate[size_t(bucket)])));
    }
    return snapshot;
}

std::optional<QString> SmartDownloadsService::exclusionReason(const FileEntry& entry)
{
    if (entry.isSymbolicLink)
        return QStringLiteral("Symbolic links stay in place; their targets were not inspected.");
    if (entry.isDownloading || TidyPlanner::hasPartialDownloadExtension(entry.url()))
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
    for (const FileEntry& entry : entries)
        if (!entry.isDirectory && !entry.isSymbolicLink && entry.availability != FileAvailability::unavailable
            && entry.size >= 0 && counted(entry))
            total = addSaturating(total, entry.size);
    return total;
}

SmartDownloadsSnapshotStream SmartDownloadsService::snapshots(const QUrl& folder, const SmartDownloadsOptions& options,
                                                              CancellationFlag cancellation) const
{
    return SmartDownloadsSnapshotStream(
        std::make_unique<SmartDownloadsScanState>(folder, batches_, clock_, options, std::move(cancellation)));
}

Result<SmartDownloadsSnapshot> SmartDownloadsService::scan(const QUrl& folder, const SmartDownloadsOptions& options,
                                                           CancellationFlag cancellation) const
{
    SmartDownloadsSnapshotStream stream = snapshots(folder, options, cancellation);
    std::optional<SmartDownloadsSnapshot> latest;
    for (;;) {
        Result<std::optional<SmartDownloadsSnapshot>> step = stream.next();
        if (!step.ok())
            return step.error();
        if (!step->has_value())
            break;
        latest = std::move(**step);
    }
    if (cancellation.isCancelled())
        return Error::cancelled();
    if (!latest)
        return makeSnapshot({}, folder, options, SmartDownloadsCompletion::complete, 0);
    return std::move(*latest);
}

} // namespace dozi
