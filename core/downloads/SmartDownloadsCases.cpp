/*
 * Maps each date bucket to the fixed English title its group is shown under.
 */
#include "downloads/SmartDownloadsCases.h"

namespace dozi {

QString title(SmartDownloadsDateBucket bucket)
{
    switch (bucket) {
    case SmartDownloadsDateBucket::today:
        return QStringLiteral("Today");
    case SmartDownloadsDateBucket::yesterday:
        return QStringLiteral("Yesterday");
    case SmartDownloadsDateBucket::thisWeek:
        return QStringLiteral("This week");
    case SmartDownloadsDateBucket::older:
        return QStringLiteral("Older");
    // Leaves the switch so that its title also answers for a value outside the enum.
    case SmartDownloadsDateBucket::unknown:
        break;
    }
    return QStringLiteral("Date added unavailable");
}

} // namespace dozi
