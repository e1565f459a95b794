#pragma once

#include "model/FileEntry.h"
#include "model/FolderViewPreferences.h"
#include "state/window/EntryList.h"

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <cstdint>
#include <vector>

namespace dozi {

// One section of a pane's collection: a title (empty for an untitled section) and its entries
// as positions in the flat shown list, in that list's order. Positions keep a 100,000-entry
// reload free of entry copies.
struct FileDisplaySection {
    QString title;
    std::vector<uint32_t> items;

    // Cuts the shown list (already in display order) into sections. `now` and `zone` decide
    // the day boundaries of the date grouping.
    static std::vector<FileDisplaySection> make(const EntryList& entries, FileGrouping grouping,
                                                const QDateTime& now = QDateTime::currentDateTime(),
                                                const QTimeZone& zone = QTimeZone::systemTimeZone());

    // The title of a kind's section ("Folders", "Images", ...).
    static QString kindTitle(FileKind kind);

    bool operator==(const FileDisplaySection&) const = default;
};

} // namespace dozi
