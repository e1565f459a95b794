#pragma once

#include "downloads/TidyPlan.h"
#include "model/FileEntry.h"
#include "model/FileKind.h"

#include <QString>
#include <QUrl>

#include <vector>

namespace dozi {

// Plans moving a folder's eligible files into kind folders ("Images", "Documents", ...)
// under a destination folder. Plans only: nothing on disk changes; what is read is each
// candidate's present type (a listed file that is no longer a regular file stays) and
// whether a target path is taken.
class TidyPlanner {
public:
    TidyPlanner() = delete;

    // Every entry becomes a proposal or an exclusion, in the listing's name order. A target
    // that is taken on disk, or claimed by an earlier proposal under another letter case or
    // Unicode composition, is marked as a collision. Cannot fail.
    static TidyPlan plan(const std::vector<FileEntry>& entries, const QUrl& destination);

    // The fixed (never localised) name of the kind's folder.
    static QString kindFolderName(FileKind kind);

    // The item's last extension, lower-cased, marks an unfinished download ("crdownload",
    // "download", "part", "partial", "tmp"). Takes the item's name (its URL's last component).
    static bool hasPartialDownloadExtension(QStringView name);
};

} // namespace dozi
