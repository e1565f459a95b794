// Stand-in body of the Smart Downloads analysis: the real folders in their own group, the
// other entries by kind (all under an unknown date when grouped by date added), nothing
// excluded. The Downloads organisation replaces this file behind the same interface.
#include "downloads/SmartDownloadsService.h"

#include "common/FileUrl.h"
#include "listing/DirectoryService.h"

#include <algorithm>

namespace dozi {

// Sorts a copy of the entries by name, then splits it into folders and others in one pass, so the
// items inside a group keep the sorted order. The folder group comes first; the rest follow by
// date or by kind, and a group with no items is left out.
SmartDownloadsSnapshot SmartDownloadsService::analyze(const std::vector<FileEntry>& entries, const QUrl& folder,
                                                      const SmartDownloadsOptions& options)
{
    SmartDownloadsSnapshot snapshot;
    snapshot.root = standardized(folder);
    snapshot.grouping = options.grouping;
    snapshot.entries = entries;
    std::stable_sort(snapshot.entries.begin(), snapshot.entries.end(), DirectoryService::nameOrder);
    snapshot.completion = SmartDownloadsCompletion::complete;
    // Nothing is read here: the number of entries given is reported as the count.
    snapshot.metadataReadCount = int(entries.size());
    // Copied after the sort, so both lists share one order.
    snapshot.tidyEligibleEntries = snapshot.entries;

    std::vector<FileEntry> folders;
    std::vector<FileEntry> others;
    // A symbolic link goes with the others even when it is navigable, so it is grouped by its kind
    // or date and not as a folder.
    for (const FileEntry& entry : snapshot.entries)
        (entry.isNavigable() && !entry.isSymbolicLink ? folders : others).push_back(entry);
    if (!folders.empty())
        snapshot.groups.push_back(SmartDownloadsGroup{QStringLiteral("physical-folders"),
                                                      QStringLiteral("Folders in this location"),
                                                      QStringLiteral("folder"), FileKind(FileKind::folder),
                                                      std::nullopt, SmartDownloadsGroupNature::physicalFolders,
                                                      folders});
    // Folders do not count as unknown dates: 2 folders and 3 files give a count of 3 and two
    // groups. The return below keeps the kind groups out.
    if (options.grouping == SmartDownloadsGrouping::dateAdded) {
        snapshot.unknownAddedDateCount = int(others.size());
        if (!others.empty())
            snapshot.groups.push_back(SmartDownloadsGroup{
                QStringLiteral("added-unknown"), QStringLiteral("Date added unavailable"),
                QStringLiteral("calendar.badge.questionmark"), std::nullopt, SmartDownloadsDateBucket::unknown,
                SmartDownloadsGroupNature::virtualGroup, others});
        return snapshot;
    }
    // The groups follow the order of allCases(), not that of the entries.
    for (FileKind kind : FileKind::allCases()) {
        std::vector<FileEntry> ofKind;
        for (const FileEntry& entry : others)
            if (entry.kind == kind)
                ofKind.push_back(entry);
        if (!ofKind.empty())
            snapshot.groups.push_back(SmartDownloadsGroup{QStringLiteral("kind-") + kind.rawValue(), kind.title(),
                                                          kind.symbol(), kind, std::nullopt,
                                                          SmartDownloadsGroupNature::virtualGroup, ofKind});
    }
    return snapshot;
}

} // namespace dozi
