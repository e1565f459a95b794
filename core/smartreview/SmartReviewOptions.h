#pragma once

#include <QUrl>

#include <vector>

namespace dozi {

// What a scan is asked to do, and its limits. The constructor clamps the numbers.
struct SmartReviewOptions {
    SmartReviewOptions(bool downloads, bool includeDuplicates, std::vector<QUrl> applicationRoots,
                       std::vector<QUrl> developerCacheRoots, std::vector<QUrl> mailDownloadRoots,
                       std::vector<QUrl> leftoverRoots, std::vector<QUrl> activeProjectRoots, qint64 largeFileBytes,
                       int maxEntries, double maxDuration, qint64 maxHashBytes, qint64 maxHashFileBytes);

    bool downloads;
    bool includeDuplicates;
    std::vector<QUrl> applicationRoots;
    std::vector<QUrl> developerCacheRoots;
    std::vector<QUrl> mailDownloadRoots;
    std::vector<QUrl> leftoverRoots;
    std::vector<QUrl> activeProjectRoots;
    // At least 1.
    qint64 largeFileBytes;
    // At least 0.
    int maxEntries;
    // Seconds; a negative or NaN duration is 0.
    double maxDuration;
    qint64 maxHashBytes;
    qint64 maxHashFileBytes;
};

} // namespace dozi
