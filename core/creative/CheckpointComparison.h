#pragma once

#include "creative/CheckpointChange.h"
#include "creative/FolderCheckpoint.h"

#include <vector>

namespace dozi {

// An earlier checkpoint, the rescan it was compared with, and what changed (in memory only).
struct CheckpointComparison {
    FolderCheckpoint checkpoint;
    FolderCheckpoint current;
    std::vector<CheckpointChange> changes;  // ascending path order
    qint64 verifiedUnchangedCount = 0;

    bool hasPartialCoverage() const { return checkpoint.hasPartialCoverage() || current.hasPartialCoverage(); }
};

} // namespace dozi
