#pragma once

#include "common/CancellationFlag.h"
#include "common/Date.h"
#include "common/Result.h"
#include "listing/DirectoryService.h"
#include "space/DeveloperCacheLocation.h"
#include "space/SpaceReviewOptions.h"
#include "space/SpaceReviewResult.h"

#include <QUrl>

#include <vector>

namespace dozi {

// Reviews one folder the user chose for space that may be freed: installers, screen
// recordings, older downloads and large files, or, in developer-cache mode, the old
// top-level items of one known cache folder, each measured as a whole. It reads listings
// only (names, flags, sizes, dates), never contents, and changes nothing. It keeps no state
// between calls beyond the home folder, so every call may come from any thread.
class SpaceReviewService {
public:
    explicit SpaceReviewService(const QUrl& home);

    Result<SpaceReviewResult> scan(const QUrl& url, const SpaceReviewOptions& options, Date now,
                                   CancellationFlag cancellation = {}) const;

    // The known cache folders under a home folder, in menu order.
    static std::vector<DeveloperCacheLocation> developerCacheLocations(const QUrl& home);

    const QUrl& home() const { return home_; }

private:
    struct Measurement {
        qint64 bytes = 0;
        int count = 0;
        int skipped = 0;
        std::vector<ScanIssue> issues;
        bool truncated = false;
    };

    Status validateScope(const QUrl& root) const;
    static bool excludedProject(const QUrl& url, const SpaceReviewOptions& options);
    Result<SpaceReviewResult> generalWalk(const QUrl& root, const SpaceReviewOptions& options, Date now,
                                          const CancellationFlag& cancellation) const;
    Result<SpaceReviewResult> scanCache(const DeveloperCacheLocation& location, const FileEntry& rootEntry,
                                        const SpaceReviewOptions& options, Date now,
                                        const CancellationFlag& cancellation) const;
    Result<Measurement> measure(const FileEntry& item, const QUrl& root, const QString& rootDevice,
                                const SpaceReviewOptions& options, Date cutoff, int maximumEntries,
                                const CancellationFlag& cancellation) const;
    Result<std::vector<FileEntry>> list(const QUrl& folder, bool showHidden,
                                        const CancellationFlag& cancellation) const;
    static SpaceReviewResult sorted(SpaceReviewResult result);

    QUrl home_;
    DirectoryService directory_;
};

} // namespace dozi
