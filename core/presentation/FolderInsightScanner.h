#pragma once

#include "common/CancellationFlag.h"
#include "common/Result.h"
#include "platform/FileSystemLanes.h"
#include "platform/PoolGate.h"
#include "presentation/FolderInsight.h"

#include <QFuture>
#include <QThreadPool>
#include <QUrl>

#include <functional>
#include <mutex>

namespace dozi {

// Walks folders for their insights, at most two at a time: the walks run on two low-priority
// threads of the scanner's own, and further requests wait their turn first in, first out, in
// the lane of the folder's file system (a walk waiting on one that stops answering soon leaves
// its slot to others).
class FolderInsightScanner {
public:
    static constexpr int slotCount = 2;
    static constexpr qint64 itemBudget = 2500;
    // Folders up to this level are entered; deeper ones are counted only.
    static constexpr int deepestEnteredLevel = 31;
    static constexpr size_t peekDirectLimit = 80;
    static constexpr size_t peekChildLimit = 24;

    static FolderInsightScanner& shared();

    FolderInsightScanner();
    ~FolderInsightScanner();
    FolderInsightScanner(const FolderInsightScanner&) = delete;
    FolderInsightScanner& operator=(const FolderInsightScanner&) = delete;

    // The folder's insight, walked when a slot is free. A request whose flag is set by the
    // time its turn comes ends with Error::cancelled() without walking; a walk under way
    // notices the flag before its next item.
    QFuture<Result<FolderInsight>> scan(const QUrl& url, CancellationFlag cancellation = {});

    // The walk itself, on the calling thread.
    static Result<FolderInsight> read(const QUrl& url, const CancellationFlag& cancellation = {});

    // Test seam: called on the walking thread once the folder is open, before its first item.
    using WalkGate = std::function<void(const QUrl& url)>;
    void setWalkGate(WalkGate gate);

private:
    static Result<FolderInsight> walk(const QUrl& url, const CancellationFlag& cancellation, const WalkGate& gate);

    std::mutex gateMutex_;
    WalkGate gate_;
    QThreadPool pool_;
    PoolGate poolGate_{&pool_};
    FileSystemLanes lanes_{poolGate_, slotCount};
};

} // namespace dozi
