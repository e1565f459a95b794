/*
 * Forwards each call to the listing state the stream owns. A stream that was moved from has a null
 * state, and each method answers for that itself: the listing is at its end, growth is ignored and
 * there is no room.
 */
#include "listing/DirectoryBatchStream.h"

#include "listing/DirectoryBatchState.h"

namespace dozi {

DirectoryBatchStream::DirectoryBatchStream(std::unique_ptr<DirectoryBatchState> state) : state_(std::move(state)) {}
// Defaulted here rather than in the header because unique_ptr needs the complete
// DirectoryBatchState to destroy it.
DirectoryBatchStream::~DirectoryBatchStream() = default;
DirectoryBatchStream::DirectoryBatchStream(DirectoryBatchStream&&) noexcept = default;
DirectoryBatchStream& DirectoryBatchStream::operator=(DirectoryBatchStream&&) noexcept = default;

Result<std::optional<std::vector<FileEntry>>> DirectoryBatchStream::next()
{
    if (!state_)
        return std::optional<std::vector<FileEntry>>();
    return state_->next();
}

void DirectoryBatchStream::growSteps(int largest)
{
    if (state_)
        state_->growSteps(largest);
}

std::shared_ptr<BatchRoom> DirectoryBatchStream::room() const
{
    return state_ ? state_->room() : nullptr;
}

} // namespace dozi
