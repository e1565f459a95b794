#pragma once

#include "smartreview/SmartReviewSection.h"
#include "space/DuplicateGroup.h"

#include <QUrl>

#include <vector>

namespace dozi {

// The answer of one scan.
struct SmartReviewResult {
    QUrl root;
    // One per category, in category order.
    std::vector<SmartReviewSection> sections;
    // Verified groups, by id as text.
    std::vector<DuplicateGroup> duplicateGroups;
    int scannedCount = 0;
    int skippedCount = 0;
    qint64 hashedBytes = 0;
    bool truncated = false;
    std::vector<ScanIssue> issues;

    // Every section's candidates, sections in order; made on every call.
    std::vector<SmartReviewCandidate> candidates() const;
};

} // namespace dozi
