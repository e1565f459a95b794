/*
 * Brings the numeric limits of a scan into range once, at construction, so that later code need
 * not test them for negative numbers. The switches are stored as given, and the root lists are
 * moved in without being checked or freed of duplicates.
 */
#include "smartreview/SmartReviewOptions.h"

#include <algorithm>

namespace dozi {

// A threshold of 0 becomes 1, so an empty file does not count as large.
SmartReviewOptions::SmartReviewOptions(bool downloads, bool includeDuplicates, std::vector<QUrl> applicationRoots,
                                       std::vector<QUrl> developerCacheRoots, std::vector<QUrl> mailDownloadRoots,
                                       std::vector<QUrl> leftoverRoots, std::vector<QUrl> activeProjectRoots,
                                       qint64 largeFileBytes, int maxEntries, double maxDuration, qint64 maxHashBytes,
                                       qint64 maxHashFileBytes)
    : downloads(downloads),
      includeDuplicates(includeDuplicates),
      applicationRoots(std::move(applicationRoots)),
      developerCacheRoots(std::move(developerCacheRoots)),
      mailDownloadRoots(std::move(mailDownloadRoots)),
      leftoverRoots(std::move(leftoverRoots)),
      activeProjectRoots(std::move(activeProjectRoots)),
      largeFileBytes(std::max<qint64>(largeFileBytes, 1)),
      maxEntries(std::max(maxEntries, 0)),
      // Written so that NaN fails the test and becomes 0.
      maxDuration(maxDuration >= 0 ? maxDuration : 0),
      maxHashBytes(std::max<qint64>(maxHashBytes, 0)),
      maxHashFileBytes(std::max<qint64>(maxHashFileBytes, 0))
{
}

} // namespace dozi
