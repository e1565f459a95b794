/*
 * Brings the scan budgets into range as the options are built: 70000 entries become 50000, and -1
 * second becomes 0.
 */
#include "downloads/SmartDownloadsOptions.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace dozi {

// Infinity takes the 5 second default, not the 60 second bound.
SmartDownloadsOptions::SmartDownloadsOptions(SmartDownloadsGrouping grouping, int maxEntries, double maxDuration,
                                             bool showHidden, Date now, Calendar calendar)
    : grouping(grouping), maxEntries(std::clamp(maxEntries, 0, 50000)),
      maxDuration(std::isfinite(maxDuration) ? std::max(0.0, std::min(maxDuration, 60.0)) : 5.0),
      showHidden(showHidden), now(now), calendar(std::move(calendar))
{
}

} // namespace dozi
