/*
 * Flattens a result's sections into one list of candidate copies, which stays valid after the
 * result is gone.
 */
#include "smartreview/SmartReviewResult.h"

namespace dozi {

std::vector<SmartReviewCandidate> SmartReviewResult::candidates() const
{
    std::vector<SmartReviewCandidate> all;
    for (const SmartReviewSection& section : sections)
        all.insert(all.end(), section.candidates.begin(), section.candidates.end());
    return all;
}

} // namespace dozi
