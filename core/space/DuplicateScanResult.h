#pragma once

#include "search/ScanIssue.h"
#include "space/DuplicateSet.h"

#include <vector>

namespace dozi {

// What a duplicate scan found and what it left out.
struct DuplicateScanResult {
    std::vector<DuplicateSet> groups;
    // Entries returned by every listing of the walk (the chosen folder itself not counted).
    int scannedCount = 0;
    // Files whose content identity was computed.
    int hashedCount = 0;
    // Links, packages, items not on the disk, further paths to a file already met, folders
    // that could not be listed and files whose identity failed.
    int skippedCount = 0;
    // Walk issues first, then hashing issues, each in the order they occurred.
    std::vector<ScanIssue> issues;
};

} // namespace dozi
