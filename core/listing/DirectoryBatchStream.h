#pragma once

#include "common/Result.h"
#include "listing/BatchRoom.h"
#include "model/FileEntry.h"

#include <memory>
#include <optional>
#include <vector>

namespace dozi {

class DirectoryBatchState;

// A folder listing pulled one batch at a time. Each next() runs one step on the calling
// thread: the next batch, nothing once the listing has ended, or the error that ended it.
// Nothing is read ahead. Dropping the stream closes the folder.
class DirectoryBatchStream {
public:
    explicit DirectoryBatchStream(std::unique_ptr<DirectoryBatchState> state);
    ~DirectoryBatchStream();
    DirectoryBatchStream(DirectoryBatchStream&&) noexcept;
    DirectoryBatchStream& operator=(DirectoryBatchStream&&) noexcept;

    Result<std::optional<std::vector<FileEntry>>> next();

    // For a consumer that hands the entries on in batches of its own: each later step reads
    // twice as many children as the one before, up to `largest` (which may pass the largest
    // batch size), so a large folder is read in a few long steps after a short first one.
    void growSteps(int largest);
    // Where batches the consumer is done with may be given back, for later batches to fill
    // (none once the stream was moved from).
    std::shared_ptr<BatchRoom> room() const;

private:
    std::unique_ptr<DirectoryBatchState> state_;
};

} // namespace dozi
