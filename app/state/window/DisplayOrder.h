#pragma once

#include "model/FileEntry.h"
#include "model/FileKind.h"
#include "model/FolderViewPreferences.h"
#include "state/window/FolderEntries.h"
#include "state/window/NameSortKey.h"

#include <cstdint>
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
    static std::vector<size_t> sort(const FolderEntries& entries, const std::vector<NameSortKey>& keys,
                                    const FolderViewPreferences& preferences, std::optional<FileKind> kindFilter);

    // A list's order after a few of its entries changed, merged into the order it had rather
    // than sorted again, on any thread.
    struct Merged {
        // What sort() gives the changed list.
        std::vector<size_t> order;
        // For each position of `order`, the position the same item (by id) had in the
        // previous order, or -1 (an item that was not shown).
        std::vector<std::int32_t> previousAt;
    };
    // `previous` is the order sort() gave `listed` with the same preferences and filter, whose
    // name keys are `listedKeys`; `entries` are the listed entries but those at `removed`
    // (ascending positions in `listed`), in their order, then those added, whose name keys are
    // `addedKeys`. Nothing where the keys are of both kinds: comparing them would complete keys
    // that other threads read.
    static std::optional<Merged> merge(const std::vector<size_t>& previous, const FolderEntries& listed,
                                       const std::vector<NameSortKey>& listedKeys, const std::vector<size_t>& removed,
                                       const FolderEntries& entries, const std::vector<NameSortKey>& addedKeys,
                                       const FolderViewPreferences& preferences, std::optional<FileKind> kindFilter);
};

} // namespace dozi
