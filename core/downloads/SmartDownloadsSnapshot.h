#pragma once

#include "downloads/SmartDownloadsCases.h"
#include "downloads/SmartDownloadsGroup.h"
#include "downloads/SmartDownloadsOptions.h"
#include "downloads/TidyExclusion.h"
#include "model/FileEntry.h"

#include <QUrl>

#include <vector>

namespace dozi {

// The analysis of one folder: its groups, the items a tidy action may touch, those that stay
// with their reasons, and counts worked out from `entries` on every read (none is stored; an
// item may count under several).
struct SmartDownloadsSnapshot {
    QUrl root; // standardised
    SmartDownloadsGrouping grouping = SmartDownloadsGrouping::kind;
    std::vector<SmartDownloadsGroup> groups;
    std::vector<FileEntry> entries; // every entry taken into account, in the listing's order
    SmartDownloadsCompletion completion = SmartDownloadsCompletion::complete;
    int metadataReadCount = 0;
    std::vector<TidyExclusion> exclusions;
    std::vector<FileEntry> tidyEligibleEntries;
    int unknownAddedDateCount = 0;

    int totalCount() const { return int(entries.size()); }
    qint64 logicalBytes() const;
    int excludedCount() const { return int(exclusions.size()); }
    // Real folders: directories that are neither packages nor links.
    int folderCount() const;
    int packageCount() const;
    int symbolicLinkCount() const;
    int cloudOnlyCount() const;
    qint64 cloudOnlyLogicalBytes() const;
    int downloadingCount() const;
    int unavailableCount() const;
    // Items with an unfinished download's extension, whether or not they are downloading.
    int partialDownloadCount() const;
};

} // namespace dozi
