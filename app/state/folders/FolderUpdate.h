#pragma once

#include "model/FileEntry.h"
#include "state/window/FolderEntries.h"
#include "state/window/NameSortKey.h"

#include <QByteArray>
#include <QSet>
#include <QUrl>

#include <vector>

namespace dozi {

// A listed folder brought up to date with the entries its watch named, without reading the
// folder again: only the named entries are read. Runs in the folder's file-system lane.
struct FolderUpdate {
    // The names cannot be answered one by one (a name or the folder's path that is not UTF-8,
    // a mount point among them): the folder is to be read whole instead.
    bool readsWhole = false;
    // The listed entries that were not named, in their order, then the named ones that exist:
    // the listed blocks before the first named entry are shared, not copied.
    FolderEntries entries;
    // Positions in the listed entries of those dropped, ascending.
    std::vector<size_t> removed;
    // The name keys of the entries read, in their order at the end of `entries`.
    std::vector<NameSortKey> addedKeys;

    static FolderUpdate read(const QUrl& folder, const QSet<QByteArray>& names, bool showHidden,
                             const FolderEntries& listed);
};

} // namespace dozi
