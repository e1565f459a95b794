/*
 * Advances one folder scan a batch at a time, turning the entries gathered so far into a snapshot
 * at each step. The mutex is held for the whole of a step, so concurrent callers take turns.
 * Budgets are tested both before a batch is asked for and after it is added, and whichever stops
 * the scan goes through finish(), which drops the listing and makes later steps return nothing.
 */
#include "downloads/SmartDownloadsScanState.h"

#include "common/FileUrl.h"

#include <algorithm>
#include <chrono>

namespace dozi {

// The time budget starts here, not at the first step. deadline_ calls clock_, so clock_ must stay
// declared before it.
SmartDownloadsScanState::SmartDownloadsScanState(const QUrl& root, SmartDownloadsService::BatchSource directory,
                                                 SmartDownloadsService::MonotonicClock clock,
                                                 const SmartDownloadsOptions& options, CancellationFlag cancellation)
    : root_(standardized(root)), options_(options), directory_(std::move(directory)), clock_(std::move(clock)),
      cancellation_(std::move(cancellation)),
      deadline_(clock_() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                               std::chrono::duration<double>(options.maxDuration)))
{
}

Result<std::optional<SmartDownloadsSnapshot>> SmartDownloadsScanState::next()
{
    const std::lock_guard lock(mutex_);
    if (cancellation_.isCancelled())
        return Error::cancelled();
    if (finished_)
        return std::optional<SmartDownloadsSnapshot>();
    // With maxEntries 0 this ends the scan before a listing is ever opened.
    if (int(entries_.size()) >= options_.maxEntries)
        return std::optional(finish(SmartDownloadsCompletion::entryLimit));
    if (pastDeadline())
        return std::optional(finish(SmartDownloadsCompletion::timeLimit));
    if (!iterator_)
        iterator_ = directory_(root_, options_.showHidden, std::min(options_.maxEntries, 64), cancellation_);

    Result<std::optional<std::vector<FileEntry>>> batch = (*iterator_)();
    if (!batch.ok()) {
        finished_ = true;
        iterator_.reset();
        return batch.error();
    }
    if (cancellation_.isCancelled()) {
        finished_ = true;
        iterator_.reset();
        return Error::cancelled();
    }
    if (!batch->has_value())
        return std::optional(finish(SmartDownloadsCompletion::complete));

    std::vector<FileEntry>& items = **batch;
    metadataReadCount_ += int(items.size());
    // Cannot wrap, as a full list returned above. With a limit of 100 and full batches of 64, the
    // second batch has room for 36, yet the read count becomes 128.
    const size_t room = size_t(options_.maxEntries) - entries_.size();
    const size_t taken = std::min(room, items.size());
    std::move(items.begin(), items.begin() + ptrdiff_t(taken), std::back_inserter(entries_));

    if (int(entries_.size()) >= options_.maxEntries)
        return std::optional(finish(SmartDownloadsCompletion::entryLimit));
    if (pastDeadline())
        return std::optional(finish(SmartDownloadsCompletion::timeLimit));
    return std::optional(snapshot(SmartDownloadsCompletion::scanning));
}

SmartDownloadsSnapshot SmartDownloadsScanState::finish(SmartDownloadsCompletion completion)
{
    finished_ = true;
    iterator_.reset();
    return snapshot(completion);
}

SmartDownloadsSnapshot SmartDownloadsScanState::snapshot(SmartDownloadsCompletion completion) const
{
    return SmartDownloadsService::makeSnapshot(entries_, root_, options_, completion, metadataReadCount_);
}

} // namespace dozi
