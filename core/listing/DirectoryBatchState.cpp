#include "listing/DirectoryBatchState.h"

#include "common/FileUrl.h"
#include "listing/CreativePinnedDirectory.h"
#include "listing/DirectoryService.h"
#include "platform/FileFlags.h"
#include "platform/FileIdentity.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dozi {

namespace {

// The bytes FileUrl keeps literal in a URL path; every other byte is percent-encoded.
const QByteArray urlPathSafeCharacters("/!$&'()*+,;=:@~-._");

} // namespace

DirectoryBatchState::DirectoryBatchState(QUrl url, bool showHidden, int batchSize, CancellationFlag cancellation)
    : url_(std::move(url)), showHidden_(showHidden), batchSize_(batchSize), cancellation_(std::move(cancellation))
{
    folderPath_ = pathBytes(url_);
    if (!folderPath_.endsWith('/'))
        folderPath_ += '/';
    folderText_ = QString::fromUtf8(folderPath_);
    childPath_ = folderPath_;
    folderEncoded_ = folderPath_.toPercentEncoding(urlPathSafeCharacters);
}

// The child's URL exactly as childUrlFromBytes makes it, without re-reading the folder's path
// for every child: the folder is standardised and a listed name is one plain component.
QUrl DirectoryBatchState::childUrl(const QByteArray& name) const
{
    QUrl url;
    url.setScheme(QStringLiteral("file"));
    url.setPath(QString::fromLatin1(folderEncoded_ + name.toPercentEncoding(urlPathSafeCharacters)), QUrl::TolerantMode);
    return url;
}

// A file's kind follows from its name's extension alone, so each extension is classified once
// per listing.
FileKind DirectoryBatchState::kindOf(const QUrl& url, const QString& name, bool isDirectory)
{
    if (isDirectory)
        return FileKind::classify(url, true, false);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QStringView extension = dot < 0 ? QStringView() : QStringView(name).mid(dot + 1);
    // Neighbouring names often share an extension: try the last one before hashing.
    if (lastExtension_ && extension == QStringView(lastExtension_->first))
        return lastExtension_->second;
    const QString key = extension.toString();
    auto found = kindsByExtension_.constFind(key);
    FileKind kind;
    if (found != kindsByExtension_.constEnd()) {
        kind = *found;
    } else {
        kind = FileKind::classify(url, false, false);
        if (kindsByExtension_.size() >= 4096)
            kindsByExtension_.clear();
        kindsByExtension_.insert(key, kind);
    }
    lastExtension_.emplace(key, kind);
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

Result<DirectoryBatchState::Batch> DirectoryBatchState::readBatch()
{
    // Held for the whole step: the cursor goes away when the end is reached, the folder is
    // validated once more after that.
    const CreativePinnedDirectory::Ptr directory = cursor_->directory();
    if (Status valid = directory->validate(); !valid.ok())
        return end(valid.error());

    std::vector<FileEntry> batch;
    batch.reserve(size_t(batchSize_));
    while (batch.size() < size_t(batchSize_)) {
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
        const QByteArray& name = *next.value();
        if (!showHidden_ && name.startsWith('.'))
            continue;
        const QUrl url = childUrl(name);

        // A name that is not UTF-8 cannot be shown or typed faithfully: list it as unreadable
        // rather than under a repaired name that names nothing.
        if (!isValidUtf8(name)) {
            if (Status valid = directory->validate(); !valid.ok())
                return end(valid.error());
            batch.push_back(DirectoryService::unreadablePlaceholder(url, QString::fromUtf8(name)));
            continue;
        }

        // One statx through the pinned descriptor stands for both the Part's fstatat and the
        // entry reader's lstat: the entry is made from the very object that was checked.
        struct statx item;
        if (::statx(directory->descriptor(), name.constData(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                    STATX_BASIC_STATS | STATX_BTIME, &item)
            != 0) {
            const int error = errno;
            if (error == ENOENT)
                continue; // vanished since its name was read
            if (Status valid = directory->validate(); !valid.ok())
                return end(valid.error());
            batch.push_back(DirectoryService::unreadablePlaceholder(url, QString::fromUtf8(name)));
            continue;
        }
        if (!showHidden_ && hasHiddenFlag(item))
            continue;
        const bool isWritable = ::faccessat(directory->descriptor(), name.constData(), W_OK, 0) == 0;
        QString text = QString::fromUtf8(name);
        const FileKind kind = kindOf(url, text, S_ISDIR(item.stx_mode));
        QString pathText;
        pathText.reserve(folderText_.size() + text.size());
        pathText.append(folderText_).append(text);
        childPath_.truncate(folderPath_.size());
        childPath_.append(name);
        batch.push_back(DirectoryService::makeEntry(url, childPath_, pathText, std::move(text), item, isWritable, kind));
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
