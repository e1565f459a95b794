#pragma once

#include "common/Calendar.h"
#include "common/Date.h"
#include "downloads/SmartDownloadsCases.h"

namespace dozi {

// How an analysis groups a folder's entries, the budgets of a streaming scan (kept within
// bounds) and the moment and calendar that date buckets are measured from.
struct SmartDownloadsOptions {
    // Budgets: maxEntries within 0...50,000; maxDuration within 0...60 s, 5 s when it is not
    // finite.
    SmartDownloadsOptions(SmartDownloadsGrouping grouping, int maxEntries, double maxDuration, bool showHidden,
                          Date now, Calendar calendar);

    SmartDownloadsGrouping grouping;
    int maxEntries;
    double maxDuration; // seconds
    bool showHidden;
    Date now;
    Calendar calendar;
};

} // namespace dozi
