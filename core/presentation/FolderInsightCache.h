#pragma once

#include "common/CancellationFlag.h"
#include "common/Date.h"
#include "model/FileEntry.h"
#include "presentation/FolderInsight.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

#include <deque>
#include <functional>
#include <vector>

namespace dozi {

class FolderInsightScanner;

// The one cache of folder insights, on the thread that first uses it (the interface's): a
// result is reused for 30 seconds, requests for a folder whose walk is under way join it,
// and at most 300 results are kept. A walk that no request wants any more (its items scrolled
// out of view) is cancelled, waiting or under way, and leaves nothing behind.
class FolderInsightCache : public QObject {
    Q_OBJECT

public:
    using Completion = std::function<void(const FolderInsight&)>;
    using Clock = std::function<Date()>;
    // Whether the requester still wants its answer; asked on the cache's thread.
    using Wanted = std::function<bool()>;

    static constexpr double freshSeconds = 30;
    static constexpr size_t capacity = 300;

    static FolderInsightCache& shared();

    explicit FolderInsightCache(FolderInsightScanner& scanner, Clock clock = &Date::now, QObject* parent = nullptr);

    // Only a real folder that is not a link is served; for anything else the completion is
    // never called. Otherwise the completion runs once, before this returns (a fresh result)
    // or when the folder's walk ends, unless `wanted` answers no first: a walk whose every
    // request has stopped wanting it is cancelled, and their completions never run.
    void request(const FileEntry& entry, Completion completion, Wanted wanted = {});

    // How often waiting requests are asked whether they are still wanted.
    static constexpr int sweepMilliseconds = 200;

    // The item's id and its modification time: a folder whose direct contents change gets a
    // new key.
    static QString key(const FileEntry& entry);

private:
    struct Waiter {
        Completion completion;
        Wanted wanted;
    };
    struct Pending {
        std::vector<Waiter> waiters;
        CancellationFlag cancellation;
    };

    void finish(const QString& key, FolderInsight result);
    // Cancels the walks no waiter wants any more.
    void sweep();

    FolderInsightScanner& scanner_;
    Clock clock_;
    QHash<QString, FolderInsight> values_;
    QHash<QString, Pending> pending_;
    QTimer sweeper_;
    // One key per finished walk, oldest first; a folder walked again stands in it twice.
    std::deque<QString> order_;
};

} // namespace dozi
