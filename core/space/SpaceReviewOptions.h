#pragma once

#include <QUrl>

#include <vector>

namespace dozi {

// How a review runs. The constructor raises the three numbers to 1.
struct SpaceReviewOptions {
    SpaceReviewOptions(qint64 largeFileBytes, int olderThanDays, bool treatAsDownloads,
                       bool includeKnownDeveloperCaches, std::vector<QUrl> activeProjectRoots, int maximumEntries);

    // A file of at least this logical size is a large file.
    qint64 largeFileBytes;
    // Age for older downloads and developer-cache items.
    int olderThanDays;
    // The chosen folder is a downloads folder (older downloads are offered).
    bool treatAsDownloads;
    // Developer-cache mode.
    bool includeKnownDeveloperCaches;
    // Folders whose contents are never examined.
    std::vector<QUrl> activeProjectRoots;
    // The entry limit.
    int maximumEntries;
};

} // namespace dozi
