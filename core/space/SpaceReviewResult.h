#pragma once

#include "search/ScanIssue.h"
#include "space/SpaceReviewCandidate.h"

#include <QUrl>

#include <vector>

namespace dozi {

// What one review found.
struct SpaceReviewResult {
    // The standardised folder reviewed (in developer-cache mode the cache location).
    QUrl root;
    // Larger first, then by path.
    std::vector<SpaceReviewCandidate> candidates;
    int scannedCount = 0;
    int skippedCount = 0;
    // Folders whose listing failed.
    std::vector<ScanIssue> issues;
    // The entry limit stopped the review early.
    bool truncated = false;

    // The candidates' bytes, saturating at the largest Int64.
    qint64 logicalBytes() const;
};

// a + b, or the largest Int64 where the sum would overflow (both are not negative).
qint64 saturatingAdd(qint64 a, qint64 b);

} // namespace dozi
