#include "listing/DirectoryBatchState.h"

#include "common/FileUrl.h"
#include "listing/CreativePinnedDirectory.h"
#include "listing/DirectoryService.h"
#include "listing/LargePages.h"
#include "common/ListingWorkers.h"
#include "common/ThreadHeap.h"
#include "platform/FileFlags.h"
#include "platform/MountTable.h"
#include "platform/UniqueFd.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace dozi {

namespace {

constexpr size_t namesOfferedTogether = 16;

std::atomic<quint64> nextRoundNumber{1};

// A batch's slot before its child is read into it: nothing allocated, copied for free.
const FileEntry& emptySlot()
{
    static const FileEntry slot(QString(), QUrl(), QString(), false, false, false, 0, std::nullopt, std::nullopt,
                                FileKind::other, FileAvailability::local, {}, false, false, QString());
    return slot;
}

// Descriptors of one folder for the helper threads of one round of reads. Threads that look
// names up through one open file all count references on it, in one cache line they take from
// each other on every call; a helper with an open file of its own counts alone. Each is the
// folder itself, opened again through the round's descriptor ("." names no other object), and
// all are closed when the round ends: no helper keeps a folder open.
class HelperDescriptors {
public:
    explicit HelperDescriptors(int shared)
        : shared_(shared), round_(nextRoundNumber.fetch_add(1, std::memory_order_relaxed)),
          caller_(std::this_thread::get_id())
    {
    }
    HelperDescriptors(const HelperDescriptors&) = delete;
    HelperDescriptors& operator=(const HelperDescriptors&) = delete;

    // The descriptor the calling thread reads through: the round's own on the thread that
    // started it, else one opened for this thread (the round's own if that fails).
    int forThisThread()
    {
        if (std::this_thread::get_id() == caller_)
            return shared_;
        struct Mine {
            quint64 round = 0;
            int descriptor = -1;
        };
        thread_local Mine mine;
        if (mine.round == round_)
            return mine.descriptor;
        int descriptor = ::openat(shared_, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (descriptor < 0) {
            descriptor = shared_;
        } else {
            std::lock_guard lock(mutex_);
            opened_.emplace_back(descriptor);
        }
        mine = Mine{round_, descriptor};
        return descriptor;
    }

private:
    const int shared_;
    const quint64 round_;
    const std::thread::id caller_;
    std::mutex mutex_;
    std::vector<UniqueFd> opened_;
};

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
                                                              unsigned char type, FileEntry& slot) const
{
    // A mount point leads into another file system, which may not answer: it is a folder by
    // the mount table, and its details are the holder's to ask for in that file system's lane.
    if (!mountPoints_.empty() && std::find(mountPoints_.begin(), mountPoints_.end(), name) != mountPoints_.end()) {
        slot = DirectoryService::mountPointEntry(reader_.childUrl(name), displayPath(name), type != DT_REG);
        return ChildRead::listed;
    }
    // One statx through the pinned descriptor stands for both the folder-relative stat and the
    // entry reader's lstat: the entry is made from the very object that was checked.
    struct statx item;
    if (::statx(descriptor, name.constData(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_BASIC_STATS | STATX_BTIME,
                &item)
        != 0) {
        // A child that vanished since its name was read is left out.
        if (errno == ENOENT)
            return ChildRead::skipped;
        slot = DirectoryService::unreadablePlaceholder(reader_.childUrl(name), displayPath(name));
        return ChildRead::unreadable;
    }
    if (!showHidden_ && hasHiddenFlag(item))
        return ChildRead::skipped;
    slot = reader_.read(descriptor, name, item);
    return ChildRead::listed;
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
    std::optional<HelperDescriptors> helperDescriptors;
    // The round's first slot in the batch: a child's entry goes to the slot of its name.
    size_t first = 0;
    const std::function<void(size_t)> readOne = [&](size_t index) {
        if (cancellation_.isCancelled())
            reads[index] = ChildRead::cancelled;
        else
            reads[index] = readChild(helperDescriptors->forThisThread(), names[index], types_[index],
                                     batch[first + index]);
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
        reads.assign(room, ChildRead::skipped);
        // A slot for every name the round may take, empty until its child is read.
        first = batch.size();
        batch.insert(batch.end(), room, emptySlot());
        // What the round leaves in the batch; its slots that no child filled are closed up.
        const auto keepRead = [&](size_t taken) {
            size_t kept = first;
            for (size_t index = 0; index < taken; ++index) {
                if (reads[index] == ChildRead::skipped)
                    continue;
                if (kept != first + index)
                    batch[kept] = std::move(batch[first + index]);
                ++kept;
            }
            batch.erase(batch.begin() + ptrdiff_t(kept), batch.end());
        };
        {
            // Made before the feed, whose end waits for every read: gone only after them.
            helperDescriptors.emplace(descriptor);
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
            switch (reads[index]) {
            case ChildRead::cancelled:
                return end(Error::cancelled());
            case ChildRead::unreadable:
                if (Status valid = directory->validate(); !valid.ok())
                    return end(valid.error());
                break;
            case ChildRead::skipped:
            case ChildRead::listed:
                break;
            }
        }
        keepRead(names.size());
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
