/*
 * Sums candidate sizes without wrapping past the largest qint64.
 */
#include "space/SpaceReviewResult.h"

#include <limits>

namespace dozi {

qint64 saturatingAdd(qint64 a, qint64 b)
{
    qint64 sum = 0;
    // Overflow in either direction returns the maximum, so negative operands would break this.
    if (__builtin_add_overflow(a, b, &sum))
        return std::numeric_limits<qint64>::max();
    return sum;
}

qint64 SpaceReviewResult::logicalBytes() const
{
    qint64 total = 0;
    for (const SpaceReviewCandidate& candidate : candidates)
        total = saturatingAdd(total, candidate.logicalBytes);
    return total;
}

} // namespace dozi
