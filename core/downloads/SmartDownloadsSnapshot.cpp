#include "downloads/SmartDownloadsSnapshot.h"

#include <algorithm>
#include <cmath>

namespace dozi {

SmartDownloadsOptions::SmartDownloadsOptions(SmartDownloadsGrouping grouping, int maxEntries, double maxDuration,
                                             bool showHidden, Date now, QCalendar calendar)
    : grouping(grouping), maxEntries(std::clamp(maxEntries, 0, 50000)),
      maxDuration(std::isfinite(maxDuration) ? std::max(0.0, std::min(maxDuration, 60.0)) : 5.0),
      showHidden(showHidden), now(now), calendar(calendar)
{
}

} // namespace dozi
