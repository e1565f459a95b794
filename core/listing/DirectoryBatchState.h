#pragma once

#include "common/CancellationFlag.h"
#include "common/Result.h"
#include "listing/BatchRoom.h"
#include "listing/ChildEntryReader.h"
#include "listing/CreativeDirectoryCursor.h"
#include "model/FileEntry.h"

#include <QString>
#include <QUrl>

#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace dozi {

// The state of one folder listing: its steps run one at a time (serialised by its own lock)
// and do all of their file-system work inside the step. Two listings share nothing.
class DirectoryBatchState {
public:
    DirectoryBatchState(QUrl url, bool showHidden, int batchSize, CancellationFlag cancellation);

    // One step: the next batch, nothing at the end, or the error that ends the listing.
    Result<std::optional<std::vector<FileEntry>>> next();
    // Each later step reads twice as many children as the one before, up to `largest`.
    void growSteps(int largest);
    // Where the consumer may give its spent batches back.
    const std::shared_ptr<BatchRoom>& room() const { return room_; }

private:
    using Batch = std::optional<std::vector<FileEntry>>;

    Result<Batch> step();
    Status open();
    Result<Batch> readBatch();

    // What reading one listed child gave: an entry (listed, or a placeholder for an unreadable
    // child) is written into the slot the batch holds for it.
    enum class ChildRead : unsigned char { listed, skipped, unreadable, cancelled };
    ChildRead readChild(int descriptor, const QByteArray& name, unsigned char type, FileEntry& slot) const;
    Error end(const Error& error);

    std::mutex mutex_;
    const QUrl url_;
    const bool showHidden_;
    int batchSize_;
    int largestBatchSize_;
    // The children one round of a step reads at most: it grows from round to round, across
    // steps too, so a listing whose steps grow meets its threads once per step.
    size_t round_;
    CancellationFlag cancellation_;
    const ChildEntryReader reader_;
    std::unique_ptr<CreativeDirectoryCursor> cursor_;
    // The names of the mount points among the children, from the mount table when the folder
    // was opened: listed as they are named, never looked up.
    std::vector<QByteArray> mountPoints_;
    // The bytes of one round's names, each ended by a NUL, in blocks that stay where they are
    // while the round's reads use them: one allocation per many names rather than per name.
    class NameStore {
    public:
        void clear();
        // The name, kept until the next clear().
        QByteArray keep(QByteArrayView name);

    private:
        static constexpr size_t blockSize = 64 * 1024;
        std::vector<std::unique_ptr<char[]>> blocks_;
        size_t blocksInUse_ = 0;
        size_t used_ = 0;
    };

    // One round's names and what reading each gave; the entries themselves are read straight
    // into the batch, one slot per name, and the slots of children left out closed up after.
    NameStore nameStore_;
    std::vector<QByteArray> names_;
    std::vector<unsigned char> types_; // as the folder's read reports them
    std::vector<ChildRead> reads_;
    const std::shared_ptr<BatchRoom> room_ = std::make_shared<BatchRoom>();
    bool finished_ = false;
};

} // namespace dozi
