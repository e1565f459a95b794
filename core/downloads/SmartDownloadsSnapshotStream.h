#pragma once

#include "common/Result.h"
#include "downloads/SmartDownloadsSnapshot.h"

#include <memory>
#include <optional>

namespace dozi {

class SmartDownloadsScanState;

// A streaming scan pulled one step at a time: each next() gives a snapshot, nothing once
// the scan is over, or the error that ended it. Dropping the stream closes the listing.
class SmartDownloadsSnapshotStream {
public:
    explicit SmartDownloadsSnapshotStream(std::unique_ptr<SmartDownloadsScanState> state);
    ~SmartDownloadsSnapshotStream();
    SmartDownloadsSnapshotStream(SmartDownloadsSnapshotStream&&) noexcept;
    SmartDownloadsSnapshotStream& operator=(SmartDownloadsSnapshotStream&&) noexcept;

    Result<std::optional<SmartDownloadsSnapshot>> next();

private:
    std::unique_ptr<SmartDownloadsScanState> state_;
};

} // namespace dozi
