#pragma once

#include "common/CancellationFlag.h"
#include "common/Result.h"
#include "listing/DirectoryBatchStream.h"
#include "model/FileEntry.h"

#include <QByteArray>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <vector>

struct statx;

namespace dozi {

class CreativePinnedDirectory;

// Turns folders and items on disk into FileEntry values: a batched listing of one folder, a
// complete sorted listing, a single-item reader and the standard name order. It keeps no
// cache and no state, so every call may come from any thread; every listing and read goes to
// the disk.
class DirectoryService {
public:
    static constexpr int listingBatchSize = 256;
    static constexpr int largestBatchSize = 1024;
    // The batches of a complete listing, which only the service sees: most folders come in
    // one, which is then put in order where it lies.
    static constexpr int completeListingBatchSize = 1 << 18;

    DirectoryService() = default;

    // A listing of the folder, read one batch per next() call and nothing ahead of it. The
    // batch size is clamped to 1...1024. Hidden children (a leading ".") are left out unless
    // shown.
    DirectoryBatchStream batches(const QUrl& url, bool showHidden, int batchSize,
                                 CancellationFlag cancellation = {}) const;

    // Every child of the folder, sorted by nameOrder; any listing error or cancellation fails
    // the whole call.
    Result<std::vector<FileEntry>> entries(const QUrl& url, bool showHidden, CancellationFlag cancellation = {}) const;

    // The item at the URL itself (a symbolic link is described, not followed).
    static Result<FileEntry> entry(const QUrl& url);

    // Real folders first, then the file manager's name order (numbers by value, case
    // ignored), then the paths as plain text.
    static bool nameOrder(const FileEntry& a, const FileEntry& b);

    // The entry a listing makes for a child it found but could not read.
    static FileEntry unreadablePlaceholder(const QUrl& url, const QString& name);
    // The entry a listing makes for a mount point among the children, from its name and the
    // type the folder's read reports (a file mounted on a file, else a folder): looking it up
    // would cross into another file system, which may not answer. Its details (entry(url)) are
    // the holder's to ask for in that file system's own time.
    static FileEntry mountPointEntry(const QUrl& url, const QString& name, bool isDirectory = true);
    // Whether the entry is such a mount point, its details not read.
    static bool awaitsDetails(const FileEntry& entry);

    static QString physicalFolderText();
    static QString folderUnavailableText();
    static QString folderChangedText();

    // The listing's entry maker, for walks that read items through their own descriptors: an
    // entry from what was read. `url` is standardised, `pathHead` followed by `pathTail` its
    // path as text, `name` the entry's name.
    static FileEntry makeEntry(const QUrl& url, QStringView pathHead, QStringView pathTail, QString name,
                               const struct statx& item, Result<QStringList> tags, bool isWritable, FileKind kind);
    // A symbolic link's kind, from names alone: its own name's, or where that says none (a made
    // link named "readme.md link"), the kind of its target's name as the link reads; never by
    // looking at the target, which may be on a file system that does not answer. `name` is
    // relative to the folder descriptor (or a path with AT_FDCWD).
    static FileKind linkKind(int folder, const char* name, FileKind byName);

private:
    friend class ChildEntryReader;
    friend class DirectoryBatchState;
    friend class FolderOutline;

    // The first step of a listing: reads the folder itself, refuses anything but a local
    // physical folder, pins it and checks that the pinned folder is the one read.
    static Result<std::shared_ptr<const CreativePinnedDirectory>> pinFolder(const QUrl& url);

    // The entry reader: lstat (as statx, which also gives the birth time that stands for the
    // date added), tags and the writability test.
    static Result<FileEntry> readEntry(const QUrl& url);
    // makeEntry's last step, from the id, name and identity texts already made; without a URL,
    // the entry makes it from the id's path (which must read as the URL's path).
    static FileEntry entryFrom(QString id, std::optional<QUrl> url, QString name, QString identity,
                               const struct statx& item, QStringList tags, bool isWritable, FileKind kind);
    // The outline of an entry for callers that need only its URL, name and kind of item: the
    // rest is empty.
    static FileEntry outlineEntry(const QUrl& url, QString name, bool isDirectory, bool isSymbolicLink);
    static Result<std::vector<FileEntry>> sortedEntries(DirectoryBatchStream stream,
                                                        const CancellationFlag& cancellation);
    // The entries in the given order (entry i of the result is entry order[i] of the input).
    static std::vector<FileEntry> permuted(std::vector<FileEntry> entries, const std::vector<size_t>& order);
};

} // namespace dozi
