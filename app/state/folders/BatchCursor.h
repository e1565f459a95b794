#pragma once

#include "common/CancellationFlag.h"
#include "common/Result.h"
#include "listing/BatchRoom.h"
#include "model/FileEntry.h"

#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace dozi {

// A folder listing pulled one batch at a time; next() blocks. Dropping it closes the folder.
class BatchCursor {
public:
    virtual ~BatchCursor() = default;
    // The next batch, nothing at the end, or the error that ended the listing.
    virtual Result<std::optional<std::vector<FileEntry>>> next() = 0;
    // Lets each later step read more entries than the batch size asked for, up to `largest`,
    // for a consumer that splits them itself. A cursor may ignore it.
    virtual void growSteps(int largest) { (void)largest; }
    // Where spent batches may be given back for later ones to fill; none by default.
    virtual std::shared_ptr<BatchRoom> room() const { return nullptr; }
};

// Opens a listing: folder, show hidden items, batch size, cancellation.
using BatchCursorFactory =
    std::function<std::unique_ptr<BatchCursor>(const QUrl&, bool, int, const CancellationFlag&)>;

// The core's DirectoryService::batches.
BatchCursorFactory directoryBatchCursors();

} // namespace dozi
