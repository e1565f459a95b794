#include "listing/DirectoryBatchState.h"

#include "common/FileUrl.h"
#include "listing/CreativePinnedDirectory.h"
#include "listing/DirectoryService.h"
#include "listing/FileTagMetadata.h"
#include "listing/ListingWorkers.h"
#include "platform/FileFlags.h"
#include "platform/FileIdentity.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <functional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dozi {

namespace {

// The bytes FileUrl keeps literal in a URL path; every other byte is percent-encoded.
const QByteArray urlPathSafeCharacters("/!$&'()*+,;=:@~-._");

// Whether each byte stays literal in a URL path, as for urlPathSafeCharacters.
const std::array<bool, 256> literalInPath = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 256; ++c)
        table[size_t(c)] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || urlPathSafeCharacters.contains(char(c));
    return table;
}();

// Tells listings apart for what a thread remembers of one (never 0).
std::atomic<quint64> nextListingNumber{1};

// A URL with the scheme alone, copied for each child: cheaper than setting the scheme.
QUrl fileSchemeUrl()
{
    QUrl url;
    url.setScheme(QStringLiteral("file"));
    return url;
}

} // namespace

DirectoryBatchState::DirectoryBatchState(QUrl url, bool showHidden, int batchSize, CancellationFlag cancellation,
                                         std::function<bool(const QString&)> wanted)
    : url_(std::move(url)), showHidden_(showHidden), batchSize_(batchSize), cancellation_(std::move(cancellation)),
      wanted_(std::move(wanted)),
      listingNumber_(nextListingNumber.fetch_add(1, std::memory_order_relaxed)), schemeUrl_(fileSchemeUrl())
{
    folderPath_ = pathBytes(url_);
    if (!folderPath_.endsWith('/'))
        folderPath_ += '/';
    folderText_ = QString::fromUtf8(folderPath_);
    folderEncoded_ = QString::fromLatin1(folderPath_.toPercentEncoding(urlPathSafeCharacters));
}

// The child's URL exactly as childUrlFromBytes makes it, without re-reading the folder's path
// for every child: the folder is standardised and a listed name is one plain component. A
// name that needs no escapes is appended as it is.
QUrl DirectoryBatchState::childUrl(const QByteArray& name) const
{
    // Escaped as QByteArray::toPercentEncoding(urlPathSafeCharacters) would, straight into the
    // path: "%" and two upper-case hex digits for each byte not kept literal.
    qsizetype escaped = 0;
    for (const char c : name)
        escaped += literalInPath[uchar(c)] ? 0 : 1;
    QString path(folderEncoded_.size() + name.size() + 2 * escaped, Qt::Uninitialized);
    QChar* out = std::copy(folderEncoded_.cbegin(), folderEncoded_.cend(), path.data());
    static constexpr char hexDigits[] = "0123456789ABCDEF";
    for (const char c : name) {
        if (literalInPath[uchar(c)]) {
            *out++ = QLatin1Char(c);
        } else {
            *out++ = QLatin1Char('%');
            *out++ = QLatin1Char(hexDigits[uchar(c) >> 4]);
            *out++ = QLatin1Char(hexDigits[uchar(c) & 0xF]);
        }
    }
    QUrl url = schemeUrl_;
    url.setPath(path, QUrl::TolerantMode);
    return url;
}

// A file's kind follows from its name's extension alone, and neighbouring names often share
// one: each thread remembers the last extension it classified for this listing.
FileKind DirectoryBatchState::kindOf(const QUrl& url, QStringView name, bool isDirectory) const
{
    if (isDirectory)
        return FileKind::classify(url, true, false);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QStringView extension = dot < 0 ? QStringView() : name.mid(dot + 1);
    struct LastKind {
        quint64 listing = 0;
        QString extension;
        FileKind kind;
    };
    thread_local LastKind last;
    if (last.listing == listingNumber_ && extension == QStringView(last.extension))
        return last.kind;
    const FileKind kind = FileKind::classify(url, false, false);
    last.listing = listingNumber_;
    last.extension = extension.toString();
    last.kind = kind;
    return kind;
}

Result<DirectoryBatchState::Batch> DirectoryBatchState::next()
{
    std::lock_guard lock(mutex_);
    return step();
}

Error DirectoryBatchState::end(const Error& error)
{
    finished_ = true;
    cursor_.reset();
    return error;
}

Result<DirectoryBatchState::Batch> DirectoryBatchState::step()
{
    if (cancellation_.isCancelled())
        return end(Error::cancelled());
    if (finished_)
        return Batch();
    if (!cursor_) {
        const Status opened = open();
        if (!opened.ok())
            return end(opened.error());
    }
    return readBatch();
}

Status DirectoryBatchState::open()
{
    Result<FileEntry> folder = DirectoryService::readEntry(url_);
    if (!folder.ok())
        return folder.error();
    if (!folder->isDirectory || folder->isPackage || folder->isSymbolicLink)
        return Error::fileRead(Error::fileReadUnsupportedScheme, DirectoryService::physicalFolderText());
    if (folder->availability != FileAvailability::local || folder->isDownloading)
        return Error::unavailable(QStringLiteral("Download this folder before viewing its contents."));

    Result<CreativePinnedDirectory::Ptr> pinned = CreativePinnedDirectory::open(url_);
    if (!pinned.ok())
        return pinned.error();
    if (identityText(pinned.value()->identity()) != folder->resourceIdentity())
        return Error::changed(QStringLiteral("This folder changed before it could be opened."));

    Result<std::unique_ptr<CreativeDirectoryCursor>> cursor =
        CreativeDirectoryCursor::create(pinned.value(), QStringLiteral("."), cancellation_);
    if (!cursor.ok())
        return cursor.error();
    cursor_ = std::move(cursor).value();
    return {};
}

// The independent part of reading one listed child: anything here may run on another thread
// at the same time as other children of the batch.
DirectoryBatchState::ChildRead DirectoryBatchState::readChild(int descriptor, const QByteArray& name) const
{
    ChildRead read;
    read.url = childUrl(name);

    // A name that is not UTF-8 cannot be shown or typed faithfully: list it as unreadable
    // rather than under a repaired name that names nothing.
    if (!isValidUtf8(name)) {
        read.outcome = ChildRead::unreadable;
        return read;
    }

    // One statx through the pinned descriptor stands for both the folder-relative stat and the
    // entry reader's lstat: the entry is made from the very object that was checked.
    struct statx item;
    if (::statx(descriptor, name.constData(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_BASIC_STATS | STATX_BTIME,
                &item)
        != 0) {
        // A child that vanished since its name was read is left out.
        read.outcome = errno == ENOENT ? ChildRead::skipped : ChildRead::unreadable;
        return read;
    }
    if (!showHidden_ && hasHiddenFlag(item)) {
        read.outcome = ChildRead::skipped;
        return read;
    }
    if (wanted_ && !S_ISDIR(item.stx_mode)) {
        QString text = QString::fromUtf8(name);
        if (!wanted_(text)) {
            read.entry.emplace(DirectoryService::outlineEntry(read.url, std::move(text), item));
            read.outcome = ChildRead::listed;
            return read;
        }
    }
    const bool isWritable = ::faccessat(descriptor, name.constData(), W_OK, 0) == 0;
    // The child's path for the tag read, in a buffer each thread reuses.
    thread_local QByteArray path;
    path.truncate(0);
    path.append(folderPath_).append(name);
    QString text = QString::fromUtf8(name);
    const QString nameText = text; // shares the text: the entry takes `text` itself
    const FileKind kind = kindOf(read.url, nameText, S_ISDIR(item.stx_mode));
    read.entry.emplace(DirectoryService::makeEntry(read.url, folderText_, nameText, std::move(text), item,
                                                   FileTagMetadata::namesAt(descriptor, name, path), isWritable, kind));
    read.outcome = ChildRead::listed;
    return read;
}

Result<DirectoryBatchState::Batch> DirectoryBatchState::readBatch()
{
    // Held for the whole step: the cursor goes away when the end is reached, the folder is
    // validated once more after that.
    const CreativePinnedDirectory::Ptr directory = cursor_->directory();
    if (Status valid = directory->validate(); !valid.ok())
        return end(valid.error());

    std::vector<FileEntry> batch;
    batch.reserve(size_t(batchSize_));
    std::vector<QByteArray> names;
    std::vector<ChildRead> reads;
    const int descriptor = directory->descriptor();
    const std::function<void(size_t)> readOne = [&](size_t index) {
        if (cancellation_.isCancelled())
            reads[index].outcome = ChildRead::cancelled;
        else
            reads[index] = readChild(descriptor, names[index]);
    };
    // A filtered listing's caller lists many folders side by side: the first batch, all of
    // a small folder, is read on the calling thread alone rather than handed around.
    const bool loneBatch = wanted_ && !sharedBatches_;
    sharedBatches_ = true;
    while (batch.size() < size_t(batchSize_) && cursor_) {
        // Take as many names as the batch still has room for (a child that turns out to have
        // vanished leaves room for another round); each child is read, on the listing's
        // threads, as soon as its name is in. Neither list grows past its room, so nothing
        // moves while it is read.
        const size_t room = size_t(batchSize_) - batch.size();
        names.clear();
        names.reserve(room);
        reads.clear();
        reads.resize(room);
        {
            ListingWorkers::Feed feed(readOne, loneBatch ? 1 : room);
            while (names.size() < room) {
                if (cancellation_.isCancelled())
                    return end(Error::cancelled());
                Result<std::optional<QByteArray>> next = cursor_->next(false);
                if (!next.ok())
                    return end(next.error());
                if (!next.value()) {
                    finished_ = true;
                    cursor_.reset();
                    break;
                }
                if (!showHidden_ && next.value()->startsWith('.'))
                    continue;
                names.push_back(std::move(*next.value()));
                feed.offer(names.size());
            }
            feed.finish();
        }

        for (size_t index = 0; index < names.size(); ++index) {
            ChildRead& read = reads[index];
            switch (read.outcome) {
            case ChildRead::cancelled:
                return end(Error::cancelled());
            case ChildRead::skipped:
                break;
            case ChildRead::unreadable:
                if (Status valid = directory->validate(); !valid.ok())
                    return end(valid.error());
                batch.push_back(DirectoryService::unreadablePlaceholder(read.url, QString::fromUtf8(names[index])));
                break;
            case ChildRead::listed:
                batch.push_back(std::move(*read.entry));
                break;
            }
        }
    }

    if (cancellation_.isCancelled())
        return end(Error::cancelled());
    if (Status valid = directory->validate(); !valid.ok())
        return end(valid.error());
    if (batch.empty())
        return Batch();
    return Batch(std::move(batch));
}

} // namespace dozi
