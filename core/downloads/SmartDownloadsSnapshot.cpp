/*
 * Derives a snapshot's totals from its entry list on demand, with one pass over the entries for
 * each call and nothing cached. Byte totals go through the service's saturating sum, while counts
 * share one helper. The counts overlap and need not add up to the number of entries: a link
 * flagged as a package is in both of those counts.
 */
#include "downloads/SmartDownloadsSnapshot.h"

#include "downloads/SmartDownloadsService.h"
#include "downloads/TidyPlanner.h"

#include <algorithm>

namespace dozi {

namespace {

template <typename Test>
int countOf(const std::vector<FileEntry>& entries, Test test)
{
    return int(std::count_if(entries.begin(), entries.end(), test));
}

} // namespace

qint64 SmartDownloadsSnapshot::logicalBytes() const { return SmartDownloadsService::logicalBytes(entries); }

int SmartDownloadsSnapshot::folderCount() const
{
    // Must match the service's own folder test, or this count would differ from the size of the
    // folder group.
    return countOf(entries, [](const FileEntry& e) { return e.isDirectory && !e.isPackage && !e.isSymbolicLink; });
}

int SmartDownloadsSnapshot::packageCount() const
{
    return countOf(entries, [](const FileEntry& e) { return e.isPackage; });
}

int SmartDownloadsSnapshot::symbolicLinkCount() const
{
    return countOf(entries, [](const FileEntry& e) { return e.isSymbolicLink; });
}

int SmartDownloadsSnapshot::cloudOnlyCount() const
{
    return countOf(entries, [](const FileEntry& e) { return e.availability == FileAvailability::notDownloaded; });
}

qint64 SmartDownloadsSnapshot::cloudOnlyLogicalBytes() const
{
    return SmartDownloadsService::logicalBytes(
        entries, [](const FileEntry& e) { return e.availability == FileAvailability::notDownloaded; });
}

int SmartDownloadsSnapshot::downloadingCount() const
{
    return countOf(entries, [](const FileEntry& e) { return e.isDownloading; });
}

int SmartDownloadsSnapshot::unavailableCount() const
{
    return countOf(entries, [](const FileEntry& e) { return e.availability == FileAvailability::unavailable; });
}

int SmartDownloadsSnapshot::partialDownloadCount() const
{
    // Judges by extension alone, whereas downloadingCount() reads the entry's flag; one entry can
    // be in both.
    return countOf(entries, [](const FileEntry& e) { return TidyPlanner::hasPartialDownloadExtension(e.url()); });
}

} // namespace dozi
