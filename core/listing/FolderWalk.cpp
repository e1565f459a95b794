#include "listing/FolderWalk.h"

#include "common/FileUrl.h"

#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace dozi {

// One folder of the walk. Whichever thread claims it first lists it.
class FolderWalk::Listing {
public:
    // A subfolder is listed through its parent's pinned folder; the root (no parent) is pinned
    // from "/".
    Listing(QUrl url, CreativePinnedDirectory::Ptr parent)
        : url(std::move(url)), parent_(std::move(parent)), name_(parent_ ? urlNameBytes(this->url) : QByteArray())
    {
    }

    const QUrl url;
    bool submitted = false; // only the walking thread touches this

    // Lists the folder unless another thread has claimed it; false when it had.
    bool run(bool showHidden, const CancellationFlag& cancellation, const FolderOutline::NameFilter& wanted,
             FolderOutline::EntryTypes types)
    {
        bool unclaimed = false;
        if (!claimed_.compare_exchange_strong(unclaimed, true))
            return false;
        Result<FolderOutline> listed = FolderOutline::read(url, parent_, name_, showHidden, cancellation, wanted, types);
        {
            std::lock_guard lock(mutex_);
            result_.emplace(std::move(listed));
            parent_.reset();
        }
        done_.notify_all();
        return true;
    }

    bool isDone()
    {
        std::lock_guard lock(mutex_);
        return result_.has_value();
    }

    // Waits a little for the listing another thread runs.
    void waitBriefly()
    {
        std::unique_lock lock(mutex_);
        done_.wait_for(lock, std::chrono::milliseconds(20), [this] { return result_.has_value(); });
    }

    Result<FolderOutline> result()
    {
        std::lock_guard lock(mutex_);
        return std::move(*result_);
    }

private:
    CreativePinnedDirectory::Ptr parent_;
    const QByteArray name_;
    std::atomic<bool> claimed_{false};
    std::mutex mutex_;
    std::condition_variable done_;
    std::optional<Result<FolderOutline>> result_;
};

FolderWalk::FolderWalk(const QUrl& root, bool showHidden, FolderOutline::NameFilter wanted,
                       FolderOutline::EntryTypes types)
    : showHidden_(showHidden), wanted_(std::move(wanted)), types_(types),
      readAhead_(std::size_t(std::max(1, QThreadPool::globalInstance()->maxThreadCount())) * 2),
      pending_{std::make_shared<Listing>(standardized(root), nullptr)}
{
}

FolderWalk::~FolderWalk() { ahead_.cancel(); }

const QUrl& FolderWalk::nextFolder() const { return pending_.back()->url; }

void FolderWalk::enter(const QUrl& folder, const FolderOutline& parent)
{
    pending_.push_back(std::make_shared<Listing>(folder, parent.directory()));
}

void FolderWalk::listAhead()
{
    QThreadPool* pool = QThreadPool::globalInstance();
    const std::size_t end = pending_.size() > readAhead_ ? pending_.size() - readAhead_ : 0;
    for (std::size_t i = pending_.size(); i > end; --i) {
        const std::shared_ptr<Listing>& next = pending_[i - 1];
        if (next->submitted)
            continue;
        next->submitted = true;
        pool->start([next, showHidden = showHidden_, flag = ahead_, wanted = wanted_, types = types_] {
            next->run(showHidden, flag, wanted, types);
        });
    }
}

Result<FolderOutline> FolderWalk::next(const CancellationFlag& cancellation)
{
    const std::shared_ptr<Listing> folder = std::move(pending_.back());
    pending_.pop_back();
    listAhead();

    // List the folder here unless a pool thread has it; while one has, list others of the
    // read-ahead that no thread has started yet, and pass a cancellation on to the pool.
    if (!folder->run(showHidden_, cancellation, wanted_, types_)) {
        while (!folder->isDone()) {
            if (cancellation.isCancelled())
                ahead_.cancel();
            bool helped = false;
            const std::size_t end = pending_.size() > readAhead_ ? pending_.size() - readAhead_ : 0;
            for (std::size_t i = pending_.size(); i > end && !helped; --i)
                helped = pending_[i - 1]->run(showHidden_, cancellation, wanted_, types_);
            if (!helped)
                folder->waitBriefly();
        }
    }
    return folder->result();
}

void FolderWalk::release(FolderOutline outline)
{
    QThreadPool::globalInstance()->start([dead = std::make_shared<FolderOutline>(std::move(outline))] {});
}

} // namespace dozi
