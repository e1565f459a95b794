#pragma once

#include "creative/AssetInspection.h"
#include "search/ScanIssue.h"

#include <vector>

namespace dozi {

// One Asset Lens run: the files inspected, one issue per file that could not be, and whether
// more files were given than the run was allowed to inspect.
struct AssetLensResult {
    std::vector<AssetInspection> assets;
    std::vector<ScanIssue> issues;
    bool truncated = false;
};

} // namespace dozi
