#pragma once

#include "common/CancellationFlag.h"
#include "common/Result.h"
#include "downloads/SmartDownloadsService.h"
#include "downloads/SmartDownloadsSnapshot.h"

#include <QUrl>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace dozi {

// One streaming scan: the listing opened on the first step, the entries gathered so far
// and the budgets. An isolated object: one step at a time.
class SmartDownloadsScanState {
public:
    SmartDownloadsScanState(const QUrl& root, SmartDownloadsService::BatchSource directory,
                            SmartDownloadsService::MonotonicClock clock, const SmartDownloadsOptions& options,
                            CancellationFlag cancellation);

    // A `scanning` snapshot after a batch, the final snapshot once a budget or the end of the
    // listing stops the scan, then nothing. A listing error, or a cancellation seen after a
    // batch, ends the scan with that error; a cancellation seen first changes nothing.
    Result<std::optional<SmartDownloadsSnapshot>> next();

private:
    SmartDownloadsSnapshot finish(SmartDownloadsCompletion completion);
    SmartDownloadsSnapshot snapshot(SmartDownloadsCompletion completion) const;
    bool pastDeadline() const { return deadline_ <= clock_(); }

    std::mutex mutex_;
    const QUrl root_;
    const SmartDownloadsOptions options_;
    const SmartDownloadsService::BatchSource directory_;
    const SmartDownloadsService::MonotonicClock clock_;
    const CancellationFlag cancellation_;
    const std::chrono::steady_clock::time_point deadline_;
    std::optional<SmartDownloadsService::BatchStep> iterator_;
    std::vector<FileEntry> entries_;
    int metadataReadCount_ = 0;
    bool finished_ = false;
};

} // namespace dozi
