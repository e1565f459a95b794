/*
 * Carries what a scan found for one category; a new section counts as not requested until
 * something sets its availability.
 */
#pragma once

#include "smartreview/SmartReviewCandidate.h"
#include "search/ScanIssue.h"

#include <vector>

namespace dozi {

// The outcome of one category.
struct SmartReviewSection {
    SmartReviewCategory category;
    std::vector<SmartReviewCandidate> candidates;
    SmartReviewAvailability availability = SmartReviewAvailability::notRequested;
    QString summary;
    std::vector<ScanIssue> issues;
};

} // namespace dozi
