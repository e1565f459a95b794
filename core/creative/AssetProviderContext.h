#pragma once

#include "common/CancellationFlag.h"
#include "listing/CreativeLocalFile.h"

#include <QUrl>

#include <functional>
#include <memory>
#include <mutex>

namespace dozi {

// The only way image code reaches an inspected file's bytes: every read is charged to the
// file's budget, a read that would overrun it is refused whole, and nothing is served once
// the task is cancelled. Shared by the reading call and every device over it, so the open
// file lives until all of them let go.
class AssetProviderContext {
public:
    // Called before each read with the position and count asked for (a test seam).
    using ReadSeam = std::function<void(const QUrl& url, qint64 position, qint64 count)>;

    AssetProviderContext(CreativeLocalFile::Ptr file, qint64 budget, CancellationFlag cancellation, QUrl url,
                         ReadSeam seam = {});

    // Bytes written into `buffer`; 0 when nothing was read.
    qint64 read(char* buffer, qint64 position, qint64 count);

    // Taken under the lock.
    bool isBudgetExhausted() const;
    qint64 refusedForBudget() const;

    const CreativeLocalFile::Ptr file;
    const CancellationFlag cancellation;
    const QUrl url;

private:
    const ReadSeam seam_;
    mutable std::mutex lock_;
    qint64 remaining_;
    bool budgetExhausted_ = false;
    qint64 refusedForBudget_ = 0;  // refusals for want of budget, counted for the preview
};

} // namespace dozi
