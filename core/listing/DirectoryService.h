#pragma once

#include "common/CancellationFlag.h"
#include "common/Result.h"
#include "listing/DirectoryBatchStream.h"
#include "model/FileEntry.h"

#include <QByteArray>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <vector>

struct statx;

namespace dozi {

// Turns folders and items on disk into FileEntry values: a batched listing of one folder, a
// complete sorted listing, a single-item reader and the standard name order. It keeps no
// cache and no state, so every call may come from any thread; every listing and read goes to
// the disk.
class DirectoryService {
public:
    static constexpr int listingBatchSize = 256;
    static constexpr int largestBatchSize = 1024;

    DirectoryService() = default;

    // A listing of the folder, read one batch per next() call and nothing ahead of it. The
    // batch size is clamped to 1...1024. Hidden children (a leading ".") are left out unless
    // shown.
    DirectoryBatchStream batches(const QUrl& url, bool showHidden, int batchSize,
                                 CancellationFlag cancellation = {}) const;

    // Every child of the folder, sorted by nameOrder; any listing error or cancellation fails
    // the whole call.
    Result<std::vector<FileEntry>> entries(const QUrl& url, bool showHidden, CancellationFlag cancellation = {}) const;

    // Decides from a child's name whether the caller needs its whole entry; called on the
    // listing's threads at once.
    using NameFilter = std::function<bool(const QString& name)>;
    // As entries(), in the same order, for a caller that discards most children (the search):
    // a child that is not a folder and whose name `wanted` refuses is only outlined (URL, name,
    // folder, link and availability flags, the rest empty), sparing its tag and writability
    // reads. Unreadable children get their placeholders as in entries(). Meant for callers
    // that list many folders side by side: a folder's first batch is read on the calling
    // thread alone, the listing's own threads share only the batches after it.
    Result<std::vector<FileEntry>> entries(const QUrl& url, bool showHidden, CancellationFlag cancellation,
                                           NameFilter wanted) const;

    // The item at the URL itself (a symbolic link is described, not followed).
    static Result<FileEntry> entry(const QUrl& url);

    // Real folders first, then the file manager's name order (numbers by value, case
    // ignored), then the paths as plain text.
    static bool nameOrder(const FileEntry& a, const FileEntry& b);

    // The entry a listing makes for a child it found but could not read.
    static FileEntry unreadablePlaceholder(const QUrl& url, const QString& name);

    static QString physicalFolderText();

    // The listing's entry maker, for walks that read items through their own descriptors: an
    // entry from what was read. `url` is standardised, `pathHead` followed by `pathTail` its
    // path as text, `name` the entry's name.
    static FileEntry makeEntry(const QUrl& url, QStringView pathHead, QStringView pathTail, QString name,
                               const struct statx& item, Result<QStringList> tags, bool isWritable, FileKind kind);

private:
    friend class DirectoryBatchState;

    // The entry reader: lstat (as statx, which also gives the birth time that stands for the
    // date added), tags and the writability test.
    static Result<FileEntry> readEntry(const QUrl& url);
    // The outline of an entry for NameFilter's callers.
    static FileEntry outlineEntry(const QUrl& url, QString name, const struct statx& item);
    static Result<std::vector<FileEntry>> sortedEntries(DirectoryBatchStream stream,
                                                        const CancellationFlag& cancellation);
};

} // namespace dozi
