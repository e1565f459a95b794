#include "presentation/FolderInsightCache.h"

#include "common/FutureContinuation.h"
#include "presentation/FolderInsightScanner.h"

#include <QFuture>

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
}

QString FolderInsightCache::key(const FileEntry& entry)
{
    const QString seconds =
        entry.modifiedAt ? QString::number(entry.modifiedAt->unixSeconds(), 'g', 17) : QStringLiteral("0");
    return entry.id() + QLatin1Char('|') + seconds;
}

void FolderInsightCache::request(const FileEntry& entry, Completion completion)
{
    if (!entry.isDirectory || entry.isPackage || entry.isSymbolicLink)
        return;
    const QString key = FolderInsightCache::key(entry);
    const auto stored = values_.constFind(key);
    if (stored != values_.constEnd()
        && clock_().sinceReference - stored->scannedAt.sinceReference < freshSeconds) {
        completion(*stored);
        return;
    }
    const auto waiting = pending_.find(key);
    if (waiting != pending_.end()) {
        waiting->push_back(std::move(completion));
        return;
    }
    pending_[key].push_back(std::move(completion));
    // Nothing holds or cancels the walk; a cache that goes away drops its result.
    continueOn(this, scanner_.scan(entry.url()), [this, key](const QFuture<Result<FolderInsight>>& scan) {
        Result<FolderInsight> result =
            scan.resultCount() > 0 ? scan.result() : Result<FolderInsight>(Error::cancelled());
        finish(key, result.ok() ? std::move(result).value() : FolderInsight::failure(result.error().text(), clock_()));
    });
}

void FolderInsightCache::finish(const QString& key, FolderInsight result)
{
    const std::vector<Completion> completions = pending_.take(key);
    values_.insert(key, result);  // shares the lists with `result`
    order_.push_back(key);
    if (order_.size() > capacity) {
        values_.remove(order_.front());
        order_.pop_front();
    }
    for (const Completion& completion : completions)
        completion(result);
}

} // namespace dozi
