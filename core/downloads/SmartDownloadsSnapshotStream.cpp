/*
 * Forwards each pull to a scan state that the stream owns alone. The destructor and the moves are
 * defined here because std::unique_ptr needs the complete SmartDownloadsScanState, which the
 * header only declares.
 */
#include "downloads/SmartDownloadsSnapshotStream.h"

#include "downloads/SmartDownloadsScanState.h"

namespace dozi {

SmartDownloadsSnapshotStream::SmartDownloadsSnapshotStream(std::unique_ptr<SmartDownloadsScanState> state)
    : state_(std::move(state))
{
}

SmartDownloadsSnapshotStream::~SmartDownloadsSnapshotStream() = default;
SmartDownloadsSnapshotStream::SmartDownloadsSnapshotStream(SmartDownloadsSnapshotStream&&) noexcept = default;
SmartDownloadsSnapshotStream& SmartDownloadsSnapshotStream::operator=(SmartDownloadsSnapshotStream&&) noexcept = default;

// A moved-from stream holds a null state, so it must not be pulled again.
Result<std::optional<SmartDownloadsSnapshot>> SmartDownloadsSnapshotStream::next() { return state_->next(); }

} // namespace dozi
