#pragma once

#include "model/FileEntry.h"
#include "model/FileKind.h"
#include "model/FolderViewPreferences.h"
#include "state/window/NameSortKey.h"

#include <optional>
#include <vector>

namespace dozi {

// The order a pane shows its entries in.
struct DisplayOrder {
    // Positions in `entries` of the entries to show (those of `kindFilter`, or all), in
    // order: real folders first in both directions; then the sort key (names by the name
    // order, missing dates as the distant past, sizes, kinds by their raw names); ties by
    // name; a descending sort reverses the key and the name tie-break, never the folders
    // rule; entries that still tie keep their listing order. `keys` are the entries' name
    // keys, position for position.
    static std::vector<size_t> sort(const std::vector<FileEntry>& entries, const std::vector<NameSortKey>& keys,
                                    const FolderViewPreferences& preferences, std::optional<FileKind> kindFilter);
};

} // namespace dozi
