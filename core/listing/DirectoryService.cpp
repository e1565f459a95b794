/*
 * Reads items with statx and builds FileEntry values from the results, for one item or for a whole
 * folder. Listings run inside DirectoryBatchState, which comes back here for pinFolder and for the
 * entries of mount points and unreadable children. batches() hands its stream to the caller, while
 * entries() drains one and sorts what it gave. A single read goes from readEntry through makeEntry
 * to entryFrom, and pinFolder starts with that same read to judge a folder before it is opened.
 */
#include "listing/DirectoryService.h"

#include "common/FileUrl.h"
#include "listing/CreativePinnedDirectory.h"
#include "listing/DirectoryBatchState.h"
#include "listing/FileTagMetadata.h"
#include "listing/LargePages.h"
#include "listing/NameSort.h"
#include "platform/FileFlags.h"
#include "platform/FileIdentity.h"

#include <QCollator>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace dozi {

QString DirectoryService::physicalFolderText() { return QStringLiteral("Choose a physical folder to view its contents."); }

DirectoryBatchStream DirectoryService::batches(const QUrl& url, bool showHidden, int batchSize,
                                               CancellationFlag cancellation) const
{
    // A size of 0 would make readBatch skip its loop and return no batch, which a caller takes for
    // the end of the listing. So 0 becomes 1, and 5000 becomes 1024.
    const int clamped = std::clamp(batchSize, 1, largestBatchSize);
    // A URL that is not local passes through unchanged and raises no error here: the first next()
    // fails with EINVAL, by way of pinFolder and readEntry.
    const QUrl folder = url.isLocalFile() ? standardized(url) : url;
    return DirectoryBatchStream(
        std::make_unique<DirectoryBatchState>(folder, showHidden, clamped, std::move(cancellation)));
}

Result<std::vector<FileEntry>> DirectoryService::entries(const QUrl& url, bool showHidden,
                                                         CancellationFlag cancellation) const
{
    // Nobody sees these batches: larger ones keep the listing's threads together longer.
    const QUrl folder = url.isLocalFile() ? standardized(url) : url;
    // The state is made directly, since the clamp in batches() would cut this batch size from
    // 262144 to 1024.
    return sortedEntries(DirectoryBatchStream(std::make_unique<DirectoryBatchState>(folder, showHidden,
                                                                                    completeListingBatchSize,
                                                                                    cancellation)),
                         cancellation);
}

// Drains the stream, sorts pointers to the entries, then moves each entry to its place. An error
// from any step drops the batches already read, so a caller never gets part of a folder.
Result<std::vector<FileEntry>> DirectoryService::sortedEntries(DirectoryBatchStream stream,
                                                               const CancellationFlag& cancellation)
{
    // The batches stay where they are until the sorted list is made: no entry moves twice.
    std::vector<std::vector<FileEntry>> parts;
    size_t count = 0;
    for (;;) {
        Result<std::optional<std::vector<FileEntry>>> batch = stream.next();
        if (!batch.ok())
            return batch.error();
        if (!batch.value())
            break;
        count += batch.value()->size();
        parts.push_back(std::move(*batch.value()));
    }
    // The flag may be set after the last step returned, and the sort below is not given it, so
    // this is the last point where a cancellation is noticed.
    if (cancellation.isCancelled())
        return Error::cancelled();

    // Pointers into parts, numbered across the batches in reading order. Neither parts nor its
    // batches may grow or shrink until the entries have been moved out.
    std::vector<FileEntry*> all;
    all.reserve(count);
    for (std::vector<FileEntry>& part : parts) {
        for (FileEntry& entry : part)
            all.push_back(&entry);
    }
    // The same order as nameOrder.
    const std::vector<size_t> order = NameSort::order(std::vector<const FileEntry*>(all.begin(), all.end()));
    // With a single batch, an index into all is also the index into that batch, so the order
    // applies to it directly and no second array is needed. An empty folder has no parts and goes
    // on to return an empty list.
    if (parts.size() == 1)
        return permuted(std::move(parts.front()), order);
    std::vector<FileEntry> sorted;
    // Room for everything up front: no push_back reallocates and moves the entries again.
    sorted.reserve(all.size());
    adviseLargePages(sorted);
    // The entries are taken in scattered order: ask for each a few moves ahead.
    constexpr size_t lookAhead = 8;
    for (size_t i = 0; i < order.size(); ++i) {
        // The bound keeps the index inside order; the last eight entries have nothing further
        // ahead to ask for.
        if (i + lookAhead < order.size())
            __builtin_prefetch(all[order[i + lookAhead]]);
        sorted.push_back(std::move(*all[order[i]]));
    }
    return sorted;
}

// The order must hold each index from 0 to size - 1 exactly once. With a repeated index, a cycle
// might never come back to its start and the inner loop would not end.
std::vector<FileEntry> DirectoryService::permuted(std::vector<FileEntry> entries, const std::vector<size_t>& order)
{
    // Each cycle of the order is followed once: every entry moves once, within the memory
    // it was read into.
    std::vector<bool> placed(entries.size(), false);
    for (size_t start = 0; start < entries.size(); ++start) {
        if (placed[start])
            continue;
        // Lifting the first entry out leaves a hole that the cycle fills step by step. For A, B, C
        // and the order 2, 0, 1: A is held, C moves to slot 0, B to slot 2, then index 0 comes up
        // again and A goes to slot 1, giving C, A, B.
        FileEntry held = std::move(entries[start]);
        size_t at = start;
        for (size_t from = order[at]; from != start; from = order[at]) {
            entries[at] = std::move(entries[from]);
            placed[at] = true;
            at = from;
        }
        // The hole left at the end of the cycle takes the held entry. An entry already in its
        // place skips the inner loop and returns to its own slot.
        entries[at] = std::move(held);
        placed[at] = true;
    }
    return entries;
}

Result<FileEntry> DirectoryService::entry(const QUrl& url) { return readEntry(url); }

bool DirectoryService::nameOrder(const FileEntry& a, const FileEntry& b)
{
    if (a.isNavigable() != b.isNavigable())
        return a.isNavigable();
    const int byName = NameSort::collator().compare(a.name, b.name);
    if (byName != 0)
        return byName < 0;
    // Names the collator holds equal still get a fixed order from their paths.
    return urlPath(a.url()) < urlPath(b.url());
}

// Without a statx result there is no device and inode to build an id from, so the id comes from
// the URL alone. The zero size and missing dates mean unknown, which the unavailable state
// signals.
FileEntry DirectoryService::unreadablePlaceholder(const QUrl& url, const QString& name)
{
    return FileEntry(FileEntry::unavailableId(url), url, name, false, false, false, 0, std::nullopt, std::nullopt,
                     FileKind::other, FileAvailability::unavailable, {}, false, false);
}

// The mount point's id also serves as its resource identity, because the real device and inode
// would take a lookup. The kind rests on the name and the reported type alone.
FileEntry DirectoryService::mountPointEntry(const QUrl& url, const QString& name, bool isDirectory)
{
    const QString id = FileEntry::mountPointId(url);
    return FileEntry(id, url, name, isDirectory, false, false, 0, std::nullopt, std::nullopt,
                     FileKind::classify(QStringView(name), isDirectory, false), FileAvailability::local, {}, false,
                     false, id);
}

bool DirectoryService::awaitsDetails(const FileEntry& entry)
{
    // Depends on the prefix that FileEntry::mountPointId writes; the two must change together.
    return entry.id().startsWith(QLatin1String("mount:"));
}

Result<FileEntry> DirectoryService::readEntry(const QUrl& url)
{
    if (!url.isLocalFile())
        return Error::posix(EINVAL, url.toString());
    const QUrl standard = standardized(url);
    const QByteArray path = pathBytes(standard);
    // statx takes a C string and would stop at the NUL: a path of "/a", NUL, "b" would describe
    // "/a" instead of failing.
    if (path.contains('\0'))
        return Error::posix(EINVAL, urlPath(standard));
    struct statx item;
    // AT_SYMLINK_NOFOLLOW describes a link itself, and AT_NO_AUTOMOUNT keeps the lookup from
    // mounting anything at the last path component. The birth time is not among the basic fields
    // and is asked for separately.
    if (::statx(AT_FDCWD, path.constData(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_BASIC_STATS | STATX_BTIME,
                &item) != 0)
        return lastPosixError(urlPath(standard));
    FileKind kind = FileKind::classify(standard, S_ISDIR(item.stx_mode), false);
    if (S_ISLNK(item.stx_mode))
        kind = linkKind(AT_FDCWD, path.constData(), kind);
    // The item itself is tested, never where a link leads.
    return makeEntry(standard, urlPath(standard), {}, urlName(standard), item, FileTagMetadata::namesAtPath(path),
                     ::faccessat(AT_FDCWD, path.constData(), W_OK, AT_SYMLINK_NOFOLLOW) == 0, kind);
}

FileKind DirectoryService::linkKind(int folder, const char* name, FileKind byName)
{
    if (byName != FileKind::other)
        return byName;
    char target[PATH_MAX];
    const ssize_t length = ::readlinkat(folder, name, target, sizeof target);
    // readlinkat adds no NUL and cuts a long target without an error. A length that fills the
    // buffer may be such a cut, whose last name would be wrong, so the kind stays as it was.
    if (length <= 0 || size_t(length) >= sizeof target)
        return byName;
    QByteArray bytes(target, length);
    // A target of "docs/" must give "docs", not the empty text after its slash. The size check
    // leaves a lone "/" intact.
    while (bytes.size() > 1 && bytes.endsWith('/'))
        bytes.chop(1);
    // "/srv/readme.md" gives "readme.md". Without a slash, lastIndexOf returns -1, so the text is
    // taken from 0, whole.
    const QString targetName = QFile::decodeName(bytes.mid(bytes.lastIndexOf('/') + 1));
    return FileKind::classify(QStringView(targetName), false, false);
}

// The id is the identity text, a colon and the path, so it changes when the item is moved or when
// another item takes its path.
FileEntry DirectoryService::makeEntry(const QUrl& url, QStringView pathHead, QStringView pathTail, QString name,
                                      const struct statx& item, Result<QStringList> tags, bool isWritable,
                                      FileKind kind)
{
    QString identity = identityText(quint64(makedev(item.stx_dev_major, item.stx_dev_minor)), item.stx_ino);
    // The id as FileEntry::idText writes it, from the path text at hand; a path whose text may
    // show a stray byte escaped is filed by its bytes.
    QString id;
    if (pathHead.contains(u'%') || pathTail.contains(u'%')) {
        id = FileEntry::idText(identity, url);
    } else {
        // The string starts uninitialised, so its length must match exactly what the copies below
        // write. An identity of 5 characters with "/home/" and "a.txt" takes 5 + 1 + 6 + 5 = 17.
        id = QString(identity.size() + 1 + pathHead.size() + pathTail.size(), Qt::Uninitialized);
        QChar* out = std::copy(identity.cbegin(), identity.cend(), id.data());
        *out++ = QLatin1Char(':');
        out = std::copy(pathHead.begin(), pathHead.end(), out);
        std::copy(pathTail.begin(), pathTail.end(), out);
    }
    // A tag read that failed leaves the entry without tags.
    return entryFrom(std::move(id), url, std::move(name), std::move(identity), item,
                     tags.ok() ? std::move(tags).value() : QStringList(), isWritable, kind);
}

FileEntry DirectoryService::entryFrom(QString id, std::optional<QUrl> url, QString name, QString identity,
                                      const struct statx& item, QStringList tags, bool isWritable, FileKind kind)
{
    const bool isSymbolicLink = S_ISLNK(item.stx_mode);
    const bool isDirectory = S_ISDIR(item.stx_mode);
    // Linux has no packages and no cloud items: never a package, never downloading.
    const bool isPackage = false;
    const FileAvailability availability = isDataless(item) ? FileAvailability::notDownloaded : FileAvailability::local;
    std::optional<Date> addedAt;
    // The mask tells whether the file system supplied a birth time. Without this check, a missing
    // one would be read as a date at or near 1970.
    if (item.stx_mask & STATX_BTIME)
        addedAt = Date::fromUnixTimespec(item.stx_btime.tv_sec, item.stx_btime.tv_nsec);
    const std::optional<Date> modifiedAt = Date::fromUnixTimespec(item.stx_mtime.tv_sec, item.stx_mtime.tv_nsec);
    if (!url)
        return FileEntry(std::move(id), FileEntry::UrlFromId(), std::move(name), isDirectory, isPackage,
                         isSymbolicLink, qint64(item.stx_size), modifiedAt, addedAt, kind, availability,
                         std::move(tags), isWritable, false, std::move(identity));
    return FileEntry(std::move(id), std::move(*url), std::move(name), isDirectory, isPackage, isSymbolicLink,
                     qint64(item.stx_size), modifiedAt, addedAt, kind, availability, std::move(tags), isWritable,
                     false, std::move(identity));
}

FileEntry DirectoryService::outlineEntry(const QUrl& url, QString name, bool isDirectory, bool isSymbolicLink)
{
    // The kind stays other even for a folder; only the two flags tell what the item is.
    return FileEntry(QString(), url, std::move(name), isDirectory, false, isSymbolicLink, 0, std::nullopt, std::nullopt,
                     FileKind::other, FileAvailability::local, {}, false, false, QString());
}

Result<CreativePinnedDirectory::Ptr> DirectoryService::pinFolder(const QUrl& url)
{
    Result<FileEntry> folder = readEntry(url);
    if (!folder.ok())
        return folder.error();
    // readEntry does not follow links, so a link to a folder is refused here too.
    if (!folder->isDirectory || folder->isPackage || folder->isSymbolicLink)
        return Error::fileRead(Error::fileReadUnsupportedScheme, physicalFolderText());
    if (folder->availability != FileAvailability::local || folder->isDownloading)
        return Error::unavailable(folderUnavailableText());

    Result<CreativePinnedDirectory::Ptr> pinned = CreativePinnedDirectory::open(url);
    if (!pinned.ok())
        return pinned.error();
    // The path is looked up twice, by readEntry and by the open, and another folder may take its
    // place in between. Comparing identities makes the checks above hold for the folder that was
    // pinned: if inode 100 was read and inode 200 opened, the listing ends with the changed error.
    if (identityText(pinned.value()->identity()) != folder->resourceIdentity())
        return Error::changed(folderChangedText());
    return pinned;
}

QString DirectoryService::folderUnavailableText()
{
    return QStringLiteral("Download this folder before viewing its contents.");
}

QString DirectoryService::folderChangedText() { return QStringLiteral("This folder changed before it could be opened."); }

} // namespace dozi
