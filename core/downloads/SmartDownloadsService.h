#pragma once

#include "common/CancellationFlag.h"
#include "common/Result.h"
#include "downloads/SmartDownloadsSnapshot.h"
#include "downloads/SmartDownloadsSnapshotStream.h"
#include "listing/DirectoryService.h"

#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace dozi {

// Groups a Downloads folder's entries by kind or by date added, and lists a folder itself in
// batches under an entry and a time budget. An isolated object: it holds no mutable state, so
// its calls may come from any thread.
class SmartDownloadsService {
public:
    // One step of a listing: the next batch, nothing once it has ended, or its error.
    using BatchStep = std::function<Result<std::optional<std::vector<FileEntry>>>()>;
    // Opens a listing of the folder (url, showHidden, batchSize, cancellation).
    using BatchSource = std::function<BatchStep(const QUrl&, bool, int, const CancellationFlag&)>;
    // The monotonic clock that time budgets are measured on.
    using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

    // Over the directory service's batched listing, with the steady clock for the time
    // budget. `clock` and `batches` replace those (tests move time, fail the listing).
    explicit SmartDownloadsService(DirectoryService directory = {}, MonotonicClock clock = {},
                                   BatchSource batches = {});
    virtual ~SmartDownloadsService() = default;

    // A complete snapshot of the given entries, grouped as the options say: every entry is
    // analysed, whatever the budgets, and nothing is read from disk. Never fails.
    static SmartDownloadsSnapshot analyze(const std::vector<FileEntry>& entries, const QUrl& folder,
                                          const SmartDownloadsOptions& options);

    // That snapshot and, beside it, the kind groups of the same entries: the virtual groups a
    // by-kind snapshot would hold (a view grouped by date shows them as its kind breakdown).
    // One sort and one pass serve both.
    struct Analysis {
        SmartDownloadsSnapshot snapshot;
        std::vector<SmartDownloadsGroup> kindGroups;
    };
    static Analysis analyzeWithKinds(const std::vector<FileEntry>& entries, const QUrl& folder,
                                     const SmartDownloadsOptions& options);

    // A streaming scan of the folder: a `scanning` snapshot after each batch, then one final
    // snapshot saying which budget, if any, stopped it, then the end. A listing error or a
    // cancellation ends it with that error.
    virtual SmartDownloadsSnapshotStream snapshots(const QUrl& folder, const SmartDownloadsOptions& options,
                                                   CancellationFlag cancellation = {}) const;
    // Runs that scan to its end and returns its last snapshot (an empty complete one when it
    // gave none).
    virtual Result<SmartDownloadsSnapshot> scan(const QUrl& folder, const SmartDownloadsOptions& options,
                                                CancellationFlag cancellation = {}) const;

    const DirectoryService& directory() const { return directory_; }

private:
    friend struct SmartDownloadsGroup;
    friend struct SmartDownloadsSnapshot;
    friend class SmartDownloadsScanState;

    static SmartDownloadsSnapshot makeSnapshot(const std::vector<FileEntry>& entries, const QUrl& root,
                                               const SmartDownloadsOptions& options,
                                               SmartDownloadsCompletion completion, int metadataReadCount,
                                               std::vector<SmartDownloadsGroup>* kindGroups = nullptr);
    static std::optional<QString> exclusionReason(const FileEntry& entry);
    static SmartDownloadsDateBucket dateBucket(const FileEntry& entry, const SmartDownloadsOptions& options);
    static qint64 logicalBytes(const std::vector<FileEntry>& entries);
    static qint64 logicalBytes(const std::vector<FileEntry>& entries, bool (*counted)(const FileEntry&));

    DirectoryService directory_;
    MonotonicClock clock_;
    BatchSource batches_;
};

} // namespace dozi
