/*
 * Answers requests for folder summaries from memory, by joining a walk under way, or by starting
 * one. `request` files the callers in `pending_`; `finish` takes them out, stores the result and
 * calls them, while `sweep` drops the walks nobody wants. The containers carry no lock, so calls
 * belong on the cache's thread.
 */
#include "presentation/FolderInsightCache.h"

#include "common/FutureContinuation.h"
#include "presentation/FolderInsightScanner.h"

#include <QFuture>

#include <algorithm>

namespace dozi {

FolderInsightCache& FolderInsightCache::shared()
{
    // Lives for the whole process, on the thread of its first use.
    static FolderInsightCache* cache = new FolderInsightCache(FolderInsightScanner::shared());
    return *cache;
}

FolderInsightCache::FolderInsightCache(FolderInsightScanner& scanner, Clock clock, QObject* parent)
    : QObject(parent), scanner_(scanner), clock_(std::move(clock))
{
    sweeper_.setInterval(sweepMilliseconds);
    connect(&sweeper_, &QTimer::timeout, this, &FolderInsightCache::sweep);
}

QString FolderInsightCache::key(const FileEntry& entry)
{
    const QString seconds =
        entry.modifiedAt ? QString::number(entry.modifiedAt->unixSeconds(), 'g', 17) : QStringLiteral("0");
    // Seventeen digits keep two different times apart; an entry without a time gets "0" after the
    // bar.
    return entry.id() + QLatin1Char('|') + seconds;
}

void FolderInsightCache::request(const FileEntry& entry, Completion completion, Wanted wanted)
{
    if (!entry.isDirectory || entry.isPackage || entry.isSymbolicLink)
        return;
    const QString key = FolderInsightCache::key(entry);
    const auto stored = values_.constFind(key);
    // A result 29.9 seconds old is reused, one of exactly 30 is walked again.
    if (stored != values_.constEnd()
        && clock_().sinceReference - stored->scannedAt.sinceReference < freshSeconds) {
        completion(*stored);
        return;
    }
    const auto waiting = pending_.find(key);
    if (waiting != pending_.end()) {
        waiting->waiters.push_back({std::move(completion), std::move(wanted)});
        return;
    }
    Pending& pending = pending_[key];
    pending.waiters.push_back({std::move(completion), std::move(wanted)});
    // The scanner and the continuation get copies of this flag, and `sweep` cancels the one in
    // `pending_`: they must share state for that to reach the walk.
    const CancellationFlag cancellation = pending.cancellation;
    if (!sweeper_.isActive())
        sweeper_.start();
    // A cache that goes away drops its result.
    continueOn(this, scanner_.scan(entry.url(), cancellation),
               [this, key, cancellation](const QFuture<Result<FolderInsight>>& scan) {
                   // A cancelled walk's requests are gone; the key may have new ones by now.
                   if (cancellation.isCancelled())
                       return;
                   Result<FolderInsight> result =
                       scan.resultCount() > 0 ? scan.result() : Result<FolderInsight>(Error::cancelled());
                   // A failure is stored like a success, so it too is reused until it is 30
                   // seconds old.
                   finish(key, result.ok() ? std::move(result).value()
                                           : FolderInsight::failure(result.error().text(), clock_()));
               });
}

void FolderInsightCache::sweep()
{
    for (auto pending = pending_.begin(); pending != pending_.end();) {
        // One waiter that still wants the answer, or that gave no `wanted` test, keeps the walk
        // going for all.
        const bool wanted = std::any_of(pending->waiters.begin(), pending->waiters.end(),
                                        [](const Waiter& waiter) { return !waiter.wanted || waiter.wanted(); });
        if (wanted) {
            ++pending;
            continue;
        }
        pending->cancellation.cancel();
        pending = pending_.erase(pending);
    }
    if (pending_.isEmpty())
        sweeper_.stop();
}

void FolderInsightCache::finish(const QString& key, FolderInsight result)
{
    // Taken out before any completion runs, because a completion may call `request` and change
    // `pending_`.
    const std::vector<Waiter> waiters = pending_.take(key).waiters;
    if (pending_.isEmpty())
        sweeper_.stop();
    values_.insert(key, result);  // shares the lists with `result`
    order_.push_back(key);
    // Each call adds one key, so dropping one is enough: the 301st pushes out the first.
    if (order_.size() > capacity) {
        values_.remove(order_.front());
        order_.pop_front();
    }
    for (const Waiter& waiter : waiters)
        waiter.completion(result);
}

} // namespace dozi
