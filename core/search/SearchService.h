#pragma once

#include "common/CancellationFlag.h"
#include "common/Result.h"
#include "listing/DirectoryService.h"
#include "listing/FolderOutline.h"
#include "search/SearchResult.h"

#include <QString>
#include <QStringList>
#include <QUrl>

namespace dozi {

// Finds the items of one physical folder tree whose names contain a text and that carry
// every requested tag. It walks the tree itself, one folder listing at a time, depth first,
// reading in full only the children whose names match; folders it cannot list become issues. It keeps no state between calls, so
// calls may run on any thread at once.
class SearchService {
public:
    // With EntryTypes::ignored, every child is looked up as on a file system whose folders
    // report no types.
    explicit SearchService(FolderOutline::EntryTypes entryTypes = FolderOutline::EntryTypes::reported)
        : entryTypes_(entryTypes)
    {
    }

    // Matches are compared without case or diacritics and without a locale; the query is
    // trimmed first and an empty query matches everything. Tags compare ignoring case. At
    // `limit` matches (or a limit below 1) the result is cut short and `truncated`.
    Result<SearchResult> search(const QUrl& root, const QString& query, const QStringList& tags, bool showHidden,
                                int limit, const CancellationFlag& cancellation = {}) const;

    // The form names and queries are compared in: decomposed, case folded, combining
    // marks dropped.
    static QString searchKey(const QString& text);

private:
    DirectoryService directory_;
    FolderOutline::EntryTypes entryTypes_;
};

} // namespace dozi
