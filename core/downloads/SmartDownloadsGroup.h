#pragma once

#include "downloads/SmartDownloadsCases.h"
#include "model/FileEntry.h"
#include "model/FileKind.h"

#include <QString>

#include <optional>
#include <vector>

namespace dozi {

// One group of a Smart Downloads snapshot: the real subfolders, one kind, or one date bucket.
struct SmartDownloadsGroup {
    QString id; // "physical-folders", "kind-" + kind, "added-" + bucket
    QString title;
    QString symbol;
    std::optional<FileKind> kind;                     // folder for the real subfolders; none by date
    std::optional<SmartDownloadsDateBucket> dateBucket; // only for a date group
    SmartDownloadsGroupNature nature = SmartDownloadsGroupNature::virtualGroup;
    std::vector<FileEntry> entries; // in the snapshot's order

    int count() const { return int(entries.size()); }
    // The sum of the files' listed sizes (folders, packages, links and unreadable items left
    // out), held at the largest 64-bit value rather than wrapping.
    qint64 logicalBytes() const;
};

} // namespace dozi
