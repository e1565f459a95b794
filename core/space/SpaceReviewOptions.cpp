/*
 * Builds the settings for one review, raising numbers too small to use.
 */
#include "space/SpaceReviewOptions.h"

#include <algorithm>

namespace dozi {

// With 0 or -5 passed for all three, empty files still don't count as large and the cutoff lies a
// day back.
SpaceReviewOptions::SpaceReviewOptions(qint64 largeFileBytes, int olderThanDays, bool treatAsDownloads,
                                       bool includeKnownDeveloperCaches, std::vector<QUrl> activeProjectRoots,
                                       int maximumEntries)
    : largeFileBytes(std::max<qint64>(largeFileBytes, 1)),
      olderThanDays(std::max(olderThanDays, 1)),
      treatAsDownloads(treatAsDownloads),
      includeKnownDeveloperCaches(includeKnownDeveloperCaches),
      activeProjectRoots(std::move(activeProjectRoots)),
      maximumEntries(std::max(maximumEntries, 1))
{
}

} // namespace dozi
