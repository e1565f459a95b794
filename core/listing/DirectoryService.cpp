#include "listing/DirectoryService.h"

#include "common/FileUrl.h"
#include "listing/AsciiNameKeys.h"
#include "listing/DirectoryBatchState.h"
#include "listing/FileTagMetadata.h"
#include "listing/ListingWorkers.h"
#include "platform/FileFlags.h"
#include "platform/FileIdentity.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <QLocale>

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace dozi {

namespace {

// The file manager's name order: numbers by value, case ignored, in the user's language. The
// C locale has no collation rules (numeric mode does nothing there), so it falls back to
// English. One collator per thread: a collator is not safe to share between threads.
const QCollator& nameCollator()
{
    thread_local const QCollator collator = [] {
        QLocale locale = QLocale::system();
        if (locale.language() == QLocale::C)
            locale = QLocale(QLocale::English, QLocale::UnitedStates);
        QCollator made(locale);
        made.setNumericMode(true);
        made.setCaseSensitivity(Qt::CaseInsensitive);
        return made;
    }();
    return collator;
}

// Cheap keys for names of printable ASCII, where the name order is English (whose order is
// the root order: no contractions or reorderings among ASCII letters); null elsewhere.
const AsciiNameKeys* asciiNameKeys()
{
    thread_local const std::unique_ptr<AsciiNameKeys> keys = []() -> std::unique_ptr<AsciiNameKeys> {
        const QCollator& collator = nameCollator();
        if (collator.locale().language() != QLocale::English)
            return nullptr;
        return AsciiNameKeys::derive(collator);
    }();
    return keys.get();
}

// Entries whose names compare the same: by path as plain text, then in listing order (so
// the whole order is total and an unstable sort gives what a stable one would).
bool tieBreak(const std::vector<FileEntry*>& all, size_t a, size_t b)
{
    const int byPath = QString::compare(urlPath(all[a]->url()), urlPath(all[b]->url()));
    if (byPath != 0)
        return byPath < 0;
    return a < b;
}

// One entry for the sort on byte keys: the first 16 key bytes as two big-endian numbers, so
// most comparisons need neither the key's storage nor the entry.
struct ByteKeyRecord {
    std::uint64_t head[2];
    size_t offset;
    size_t length;
    size_t index;
};

std::uint64_t bigEndianWord(const char* bytes, size_t available)
{
    std::uint64_t word = 0;
    for (size_t i = 0; i < 8; ++i)
        word = (word << 8) | (i < available ? std::uint64_t(std::uint8_t(bytes[i])) : 0);
    return word;
}

// Sorts by keys of the names of printable ASCII; nothing when a name has no such key. Each
// key starts with 1 for a real folder and 2 otherwise, and holds no zero byte, so padding a
// short key with zeros keeps it before its longer continuations.
std::optional<std::vector<size_t>> asciiSortOrder(const std::vector<FileEntry*>& all, const AsciiNameKeys& ascii)
{
    std::string arena;
    arena.reserve(all.size() * 24);
    std::vector<ByteKeyRecord> records(all.size());
    for (size_t i = 0; i < all.size(); ++i) {
        const size_t offset = arena.size();
        arena.push_back(all[i]->isNavigable() ? '\1' : '\2');
        if (!ascii.key(all[i]->name, arena))
            return std::nullopt;
        records[i].offset = offset;
        records[i].length = arena.size() - offset;
        records[i].index = i;
    }
    for (ByteKeyRecord& record : records) {
        const char* key = arena.data() + record.offset;
        record.head[0] = bigEndianWord(key, record.length);
        record.head[1] = bigEndianWord(key + std::min<size_t>(8, record.length), record.length > 8 ? record.length - 8 : 0);
    }
    std::sort(records.begin(), records.end(), [&](const ByteKeyRecord& a, const ByteKeyRecord& b) {
        if (a.head[0] != b.head[0])
            return a.head[0] < b.head[0];
        if (a.head[1] != b.head[1])
            return a.head[1] < b.head[1];
        if (a.length > 16 || b.length > 16) {
            const std::string_view x(arena.data() + a.offset + 16, a.length > 16 ? a.length - 16 : 0);
            const std::string_view y(arena.data() + b.offset + 16, b.length > 16 ? b.length - 16 : 0);
            if (const int byKey = x.compare(y); byKey != 0)
                return byKey < 0;
        }
        return tieBreak(all, a.index, b.index);
    });
    std::vector<size_t> order(records.size());
    for (size_t i = 0; i < records.size(); ++i)
        order[i] = records[i].index;
    return order;
}

// The order of entries(): real folders first, then the names by the collator, then the paths.
std::vector<size_t> nameSortOrder(const std::vector<FileEntry*>& all)
{
    if (const AsciiNameKeys* ascii = asciiNameKeys()) {
        if (std::optional<std::vector<size_t>> order = asciiSortOrder(all, *ascii))
            return std::move(*order);
    }
    // Each name's collation key made once rather than once per comparison, on the listing's
    // threads (each with its own collator).
    std::vector<std::optional<QCollatorSortKey>> keys(all.size());
    ListingWorkers::forEach(all.size(), [&](size_t i) { keys[i].emplace(nameCollator().sortKey(all[i]->name)); });
    std::vector<size_t> order(all.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        if (all[a]->isNavigable() != all[b]->isNavigable())
            return all[a]->isNavigable();
        if (const int byName = keys[a]->compare(*keys[b]); byName != 0)
            return byName < 0;
        return tieBreak(all, a, b);
    });
    return order;
}

} // namespace

QString DirectoryService::physicalFolderText() { return QStringLiteral("Choose a physical folder to view its contents."); }

DirectoryBatchStream DirectoryService::batches(const QUrl& url, bool showHidden, int batchSize,
                                               CancellationFlag cancellation) const
{
    const int clamped = std::clamp(batchSize, 1, largestBatchSize);
    const QUrl folder = url.isLocalFile() ? standardized(url) : url;
    return DirectoryBatchStream(
        std::make_unique<DirectoryBatchState>(folder, showHidden, clamped, std::move(cancellation)));
}

Result<std::vector<FileEntry>> DirectoryService::entries(const QUrl& url, bool showHidden,
                                                         CancellationFlag cancellation) const
{
    DirectoryBatchStream stream = batches(url, showHidden, listingBatchSize, cancellation);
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
    if (cancellation.isCancelled())
        return Error::cancelled();

    std::vector<FileEntry*> all;
    all.reserve(count);
    for (std::vector<FileEntry>& part : parts) {
        for (FileEntry& entry : part)
            all.push_back(&entry);
    }
    // The same order as nameOrder.
    const std::vector<size_t> order = nameSortOrder(all);
    std::vector<FileEntry> sorted;
    sorted.reserve(all.size());
    // The entries are taken in scattered order: ask for each a few moves ahead.
    constexpr size_t lookAhead = 8;
    for (size_t i = 0; i < order.size(); ++i) {
        if (i + lookAhead < order.size())
            __builtin_prefetch(all[order[i + lookAhead]]);
        sorted.push_back(std::move(*all[order[i]]));
    }
    return sorted;
}

Result<FileEntry> DirectoryService::entry(const QUrl& url) { return readEntry(url); }

bool DirectoryService::nameOrder(const FileEntry& a, const FileEntry& b)
{
    if (a.isNavigable() != b.isNavigable())
        return a.isNavigable();
    const int byName = nameCollator().compare(a.name, b.name);
    if (byName != 0)
        return byName < 0;
    return urlPath(a.url()) < urlPath(b.url());
}

FileEntry DirectoryService::unreadablePlaceholder(const QUrl& url, const QString& name)
{
    return FileEntry(FileEntry::unavailableId(url), url, name, false, false, false, 0, std::nullopt, std::nullopt,
                     FileKind::other, FileAvailability::unavailable, {}, false, false);
}

Result<FileEntry> DirectoryService::readEntry(const QUrl& url)
{
    if (!url.isLocalFile())
        return Error::posix(EINVAL, url.toString());
    const QUrl standard = standardized(url);
    const QByteArray path = pathBytes(standard);
    if (path.contains('\0'))
        return Error::posix(EINVAL, urlPath(standard));
    struct statx item;
    if (::statx(AT_FDCWD, path.constData(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_BASIC_STATS | STATX_BTIME,
                &item) != 0)
        return lastPosixError(urlPath(standard));
    return makeEntry(standard, path, urlPath(standard), {}, urlName(standard), item,
                     ::access(path.constData(), W_OK) == 0, FileKind::classify(standard, S_ISDIR(item.stx_mode), false));
}

FileEntry DirectoryService::makeEntry(const QUrl& url, const QByteArray& path, QStringView pathHead,
                                      QStringView pathTail, QString name, const struct statx& item, bool isWritable,
                                      FileKind kind)
{
    const bool isSymbolicLink = S_ISLNK(item.stx_mode);
    const bool isDirectory = S_ISDIR(item.stx_mode);
    // Linux has no packages and no cloud items: never a package, never downloading.
    const bool isPackage = false;
    const FileAvailability availability = isDataless(item) ? FileAvailability::notDownloaded : FileAvailability::local;
    const QString identity = identityText(quint64(makedev(item.stx_dev_major, item.stx_dev_minor)), item.stx_ino);
    std::optional<Date> addedAt;
    if (item.stx_mask & STATX_BTIME)
        addedAt = Date::fromUnixTimespec(item.stx_btime.tv_sec, item.stx_btime.tv_nsec);
    Result<QStringList> tags = FileTagMetadata::namesAtPath(path);
    // The id as FileEntry::idText writes it, from the path text at hand.
    QString id(identity.size() + 1 + pathHead.size() + pathTail.size(), Qt::Uninitialized);
    QChar* out = std::copy(identity.cbegin(), identity.cend(), id.data());
    *out++ = QLatin1Char(':');
    out = std::copy(pathHead.begin(), pathHead.end(), out);
    std::copy(pathTail.begin(), pathTail.end(), out);
    return FileEntry(std::move(id), url, std::move(name), isDirectory, isPackage, isSymbolicLink,
                     qint64(item.stx_size), Date::fromUnixTimespec(item.stx_mtime.tv_sec, item.stx_mtime.tv_nsec),
                     addedAt, kind, availability,
                     tags.ok() ? std::move(tags).value() : QStringList(), isWritable, false, identity);
}

} // namespace dozi
