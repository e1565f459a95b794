#pragma once

#include "model/FileEntry.h"

#include <QString>

#include <cstddef>
#include <vector>

class QCollator;

namespace dozi {

// The order of a complete listing, the same as DirectoryService::nameOrder: real folders
// first, then the names in the file manager's order (numbers by value, case ignored), then
// the paths as plain text.
class NameSort {
public:
    // The positions of the entries in that order. The work is split into `shares` sorted
    // apart and merged (0: as many as the listing's threads and the count make worthwhile).
    static std::vector<size_t> order(const std::vector<const FileEntry*>& entries, size_t shares = 0);
    // The entries in that order (as a stable sort by nameOrder leaves them).
    static std::vector<FileEntry> sorted(std::vector<FileEntry> entries);
    // The positions of names of one kind (siblings all folders, or all not) in the name order,
    // then as plain text.
    static std::vector<size_t> orderOfNames(const std::vector<QString>& names);

    // The collator of the name order, one per thread: a collator is not safe to share.
    static const QCollator& collator();
};

} // namespace dozi
