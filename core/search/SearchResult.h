#pragma once

#include "model/FileEntry.h"
#include "search/ScanIssue.h"

#include <vector>

namespace dozi {

// What one folder search found.
struct SearchResult {
    SearchResult(std::vector<FileEntry> entries, int scannedCount, int skippedCount, std::vector<ScanIssue> issues,
                 bool truncated)
        : entries(std::move(entries)), scannedCount(scannedCount), skippedCount(skippedCount),
          issues(std::move(issues)), truncated(truncated)
    {
    }

    std::vector<FileEntry> entries; // the matches, in the listing's name order
    int scannedCount = 0;           // entries examined, matched or not
    int skippedCount = 0;           // entries not searched into, plus folders that failed to list
    std::vector<ScanIssue> issues;
    bool truncated = false;         // the limit was reached
};

} // namespace dozi
