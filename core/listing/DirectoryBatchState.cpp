#include "listing/DirectoryBatchState.h"

#include "common/FileUrl.h"
#include "listing/CreativePinnedDirectory.h"
#include "listing/DirectoryService.h"
#include "listing/LargePages.h"
#include "common/ListingWorkers.h"
#include "common/ThreadHeap.h"
#include "platform/FileFlags.h"
#include "platform/MountTable.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dozi {

namespace {

constexpr size_t namesOfferedTogether = 16;

} // namespace

void DirectoryBatchState::NameStore::clear()
{
    blocksInUse_ = 0;
    used_ = 0;
}

QByteArray DirectoryBatchState::NameStore::keep(QByteArrayView name)
{
    const size_t needed = size_t(name.size()) + 1;
    if (blocksInUse_ == 0 || used_ + needed > blockSize) {
        if (blocksInUse_ == blocks_.size())
            blocks_.push_back(std::make_unique_for_overwrite<char[]>(std::max(blockSize, needed)));
        ++blocksInUse_;
        used_ = 0;
    }
    char* const at = blocks_[blocksInUse_ - 1].get() + used_;
    std::memcpy(at, name.data(), size_t(name.size()));
    at[name.size()] = '\0';
    used_ += needed;
    return QByteArray::fromRawData(at, name.size());
}

DirectoryBatchState::DirectoryBatchState(QUrl url, bool showHidden, int batchSize, CancellationFlag cancellation)
    : url_(std::move(url)), showHidden_(showHidden), batchSize_(batchSize), largestBatchSize_(batchSize),
      round_(std::min(size_t(batchSize), size_t(DirectoryService::listingBatchSize))),
      cancellation_(std::move(cancellation)), reader_(url_)
{
}

Result<DirectoryBatchState::Batch> DirectoryBatchState::next()
{
    std::lock_guard lock(mutex_);
    Result<Batch> batch = step();
    if (batch.ok() && batch.value())
        batchSize_ = int(std::min(2 * qint64(batchSize_), qint64(largestBatchSize_)));
    return batch;
}

void DirectoryBatchState::growSteps(int largest)
{
    std::lock_guard lock(mutex_);
    largestBatchSize_ = std::max(largest, batchSize_);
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
    Result<CreativePinnedDirectory::Ptr> pinned = DirectoryService::pinFolder(url_);
    if (!pinned.ok())
        return pinned.error();
    Result<std::unique_ptr<CreativeDirectoryCursor>> cursor =
        CreativeDirectoryCursor::create(pinned.value(), QStringLiteral("."), cancellation_);
    if (!cursor.ok())
        return cursor.error();
    cursor_ = std::move(cursor).value();
    mountPoints_ = MountTable::mountPointsIn(*MountTable::current(), pathBytes(url_));
    return {};
}

// The independent part of reading one listed child: anything here may run on another thread
// at the same time as other children of the batch.
DirectoryBatchState::ChildRead DirectoryBatchState::readChild(int descriptor, const QByteArray& name,
                                                              unsigned char type) const
{
    ChildRead read;
    // A mount point leads into another file system, which may not answer: it is a folder by
    // the mount table, and its details are the holder's to ask for in that file system's lane.
    if (!mountPoints_.empty() && std::find(mountPoints_.begin(), mountPoints_.end(), name) != mountPoints_.end()) {
        read.entry.emplace(DirectoryService::mountPointEntry(reader_.childUrl(name), displayPath(name), type != DT_REG));
        read.outcome = ChildRead::listed;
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
        if (read.outcome == ChildRead::unreadable)
            read.url = reader_.childUrl(name);
        return read;
    }
    if (!showHidden_ && hasHiddenFlag(item)) {
        read.outcome = ChildRead::skipped;
        return read;
    }
    read.entry.emplace(reader_.read(descriptor, name, item));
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

    // This thread makes entries too.
    ThreadHeap::preferLargePages();
    std::vector<FileEntry> batch = room_->take(size_t(batchSize_));
    // Kept from batch to batch: a large batch's room is first used once.
    std::vector<QByteArray>& names = names_;
    std::vector<ChildRead>& reads = reads_;
    Result<CreativePinnedDirectory::Descriptor> held = directory->descriptor();
    if (!held.ok())
        return end(held.error());
    const int descriptor = held->get();
    const std::function<void(size_t)> readOne = [&](size_t index) {
        if (cancellation_.isCancelled())
            reads[index].outcome = ChildRead::cancelled;
        else
            reads[index] = readChild(descriptor, names[index], types_[index]);
    };
    // A round's names and reads fill arrays made for it; a listing starts with a small round
    // and doubles it, so a small folder in a large batch fills small arrays.
    while (batch.size() < size_t(batchSize_) && cursor_) {
        // Take as many names as the batch still has room for, up to the round (a child that
        // turns out to have vanished leaves room for another round); each child is read, on the
        // listing's threads, as soon as its name is in. Neither list grows past its room, so
        // nothing moves while it is read.
        const size_t room = std::min(size_t(batchSize_) - batch.size(), round_);
        round_ = std::min(2 * round_, size_t(largestBatchSize_));
        names.clear();
        names.reserve(room);
        types_.clear();
        types_.reserve(room);
        nameStore_.clear();
        reads.clear();
        reads.reserve(room);
        adviseLargePages(reads);
        reads.resize(room);
        {
            ListingWorkers::Feed feed(readOne, room);
            while (names.size() < room) {
                if (cancellation_.isCancelled())
                    return end(Error::cancelled());
                Result<std::optional<CreativeDirectoryCursor::Child>> next = cursor_->nextChild();
                if (!next.ok())
                    return end(next.error());
                if (!next.value()) {
                    finished_ = true;
                    cursor_.reset();
                    break;
                }
                if (!showHidden_ && next.value()->name.startsWith('.'))
                    continue;
                types_.push_back(next.value()->type);
                names.push_back(nameStore_.keep(next.value()->name));
                // A few at a time: each offer takes the feed's lock.
                if (names.size() % namesOfferedTogether == 0)
                    feed.offer(names.size());
            }
            feed.offer(names.size());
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
                batch.push_back(DirectoryService::unreadablePlaceholder(read.url, displayPath(names[index])));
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
