#include "listing/FolderWalk.h"

#include "common/FileUrl.h"
#include "listing/DirectoryService.h"
#include "platform/WriteAccess.h"

#include <QRunnable>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <optional>
#include <utility>

namespace dozi {

namespace {

// How far past the expected one enter() looks for a subfolder listed ahead: the caller may
// skip one the rule expected it to enter.
constexpr std::size_t aheadSearchSpan = 8;

// The children of a listing large enough to be freed on the pool rather than by the walk.
constexpr std::size_t largeListing = 4096;

// Freeing comes before any listing waiting on the pool: the pool is kept busy listing ahead,
// and freed memory is what the next listings are made in.
constexpr int freeingPriority = std::numeric_limits<int>::max();

// The most subfolders listed ahead of being entered, and of their children, held at once:
// enough that the walk seldom lists a folder itself (a depth-first walk holds the siblings of
// every folder on its way down: with 256, a tree of 3,000 folders 12 deep had the walking
// thread list one folder in nine), little enough for memory. The entries they hold are
// bounded apart; this bounds the folders that hold few.
constexpr int mostFoldersAhead = 4096;
constexpr qint64 mostEntriesAhead = 65536;

// The most levels below the folder last taken that are listed ahead: a deep chain listed far
// ahead would open more folders than the process keeps open, and each would be opened again
// by the time it is taken.
constexpr int mostLevelsAhead = 16;

// How often the walk asks whether the mount table changed: each listing would cost a system
// call, and a mount made in between is refused all the same when a walk would enter it.
constexpr std::chrono::milliseconds mountCheckInterval{20};

// The pool that lists ahead of walks: one thread fewer than the processors, since the walking
// thread lists too. On two processors a third thread listing beside them only took turns with
// them, each turn a switch and caches filled anew.
QThreadPool& listingPool()
{
    static QThreadPool* const pool = [] {
        auto* made = new QThreadPool;
        made->setMaxThreadCount(std::max(1, QThread::idealThreadCount() - 1));
        return made;
    }();
    return *pool;
}

} // namespace

// What the walk and the listings it started on the pool share.
struct FolderWalk::Shared {
    bool showHidden;
    FolderOutline::NameFilter wanted;
    FolderOutline::EntryTypes types;
    FolderOutline::Subfolders subfolders = FolderOutline::Subfolders::outlined;
    FolderOutline::Facts facts = FolderOutline::Facts::dropped;
    Descend descend;
    DescendNamed descendNamed;
    CancellationFlag ahead;
    // Subfolders listed ahead of being entered that are still held, and their children.
    std::atomic<int> heldAhead{0};
    std::atomic<qint64> entriesAhead{0};
    // The depth of the folder the walk took last.
    std::atomic<int> takenDepth{0};

    // What the walk knows for all of its listings, replaced whole as it learns more.
    std::shared_ptr<const FolderOutline::WalkFacts> known() const
    {
        std::lock_guard lock(knownMutex);
        return walkFacts;
    }
    void learn(const MountTable::Snapshot& mounts)
    {
        std::lock_guard lock(knownMutex);
        walkFacts = std::make_shared<const FolderOutline::WalkFacts>(
            FolderOutline::WalkFacts{mounts, walkFacts->rootAccess});
    }
    void learn(std::shared_ptr<const WriteAccess> rootAccess)
    {
        std::lock_guard lock(knownMutex);
        walkFacts = std::make_shared<const FolderOutline::WalkFacts>(
            FolderOutline::WalkFacts{walkFacts->mounts, std::move(rootAccess)});
    }
    mutable std::mutex knownMutex;
    std::shared_ptr<const FolderOutline::WalkFacts> walkFacts;

    bool deepEnough(int depth) const
    {
        return depth - takenDepth.load(std::memory_order_relaxed) >= mostLevelsAhead;
    }

    bool reserve()
    {
        if (entriesAhead.load(std::memory_order_relaxed) >= mostEntriesAhead)
            return false;
        if (heldAhead.fetch_add(1, std::memory_order_relaxed) < mostFoldersAhead)
            return true;
        heldAhead.fetch_sub(1, std::memory_order_relaxed);
        return false;
    }
};

// One folder of the walk. Whichever thread claims it first lists it.
class FolderWalk::Listing {
    // A listing's work on the pool, made in one allocation (a walk starts one for most folders).
    class Task : public QRunnable {
    public:
        Task(std::shared_ptr<Listing> listing, std::shared_ptr<Shared> shared)
            : listing_(std::move(listing)), shared_(std::move(shared))
        {
        }
        void run() override { listing_->run(shared_, shared_->ahead); }

    private:
        std::shared_ptr<Listing> listing_;
        std::shared_ptr<Shared> shared_;
    };

public:
    // A subfolder is listed through its parent's pinned folder; the root (no parent) is pinned
    // from "/". `reserved` is the walk's state when the listing counts as one listed ahead.
    Listing(FolderPlace::Ptr place, CreativePinnedDirectory::Ptr parent, int depth,
            std::shared_ptr<Shared> reserved = nullptr)
        : place(std::move(place)), depth(depth), parent_(std::move(parent)), reserved_(std::move(reserved))
    {
    }

    // The root, pinned by the caller.
    static std::shared_ptr<Listing> pinnedRoot(QUrl url, CreativePinnedDirectory::Ptr root)
    {
        auto listing = std::make_shared<Listing>(FolderPlace::at(std::move(url)), nullptr, 0);
        listing->pinned_ = std::move(root);
        return listing;
    }

    ~Listing()
    {
        if (reserved_) {
            reserved_->heldAhead.fetch_sub(1, std::memory_order_relaxed);
            reserved_->entriesAhead.fetch_sub(entryCount_, std::memory_order_relaxed);
        }
    }

    Listing(const Listing&) = delete;
    Listing& operator=(const Listing&) = delete;

    const FolderPlace::Ptr place;
    const int depth;
    bool submitted = false; // only the walking thread touches this

    // Starts the listing on the pool; deeper folders first, as a depth-first walk needs them.
    static void start(const std::shared_ptr<Listing>& listing, const std::shared_ptr<Shared>& shared)
    {
        listingPool().start(new Task(listing, shared), listing->depth);
    }

    // Lists the folder unless another thread has claimed it; false when it had. The
    // subfolders the caller will enter are then started on the pool, as many as the walk may
    // hold ahead.
    bool run(const std::shared_ptr<Shared>& shared, const CancellationFlag& cancellation)
    {
        bool unclaimed = false;
        if (!claimed_.compare_exchange_strong(unclaimed, true))
            return false;
        // Nobody waits for an abandoned listing.
        const std::shared_ptr<const FolderOutline::WalkFacts> known = shared->known();
        Result<FolderOutline> listed = abandoned_.load(std::memory_order_relaxed)
            ? Result<FolderOutline>(Error::cancelled())
            : pinned_ ? FolderOutline::readPinned(place, pinned_, shared->showHidden, cancellation, shared->wanted,
                                                  shared->types, FolderOutline::Check::deferred, shared->subfolders,
                                                  shared->facts, known.get())
                      : FolderOutline::read(place, parent_, shared->showHidden, cancellation, shared->wanted,
                                            shared->types, FolderOutline::Check::deferred, shared->subfolders,
                                            shared->facts, known.get());
        // The root's write access is every walked folder's: the walk stays on the root's mount.
        // Learnt before any folder below it is listed.
        if (depth == 0 && listed.ok()) {
            if (Result<CreativePinnedDirectory::Descriptor> root = listed->directory()->descriptor(); root.ok())
                shared->learn(std::make_shared<const WriteAccess>(root->get()));
        }
        if (listed.ok() && reserved_) {
            entryCount_ = qint64(listed->entries().size() + listed->subfolderCount());
            reserved_->entriesAhead.fetch_add(entryCount_, std::memory_order_relaxed);
        }
        std::vector<std::shared_ptr<Listing>> children;
        const bool listAhead = listed.ok() && !shared->ahead.isCancelled() && !shared->deepEnough(depth);
        if (listAhead && shared->descend) {
            // The last subfolder entered is listed first: it gets a place ahead first.
            const std::vector<FileEntry>& entries = listed->entries();
            for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
                if (!it->isDirectory || listed->isMountPoint(QByteArrayView(urlNameBytes(it->url())))
                    || !shared->descend(*it, *listed))
                    continue;
                if (!shared->reserve())
                    break;
                children.push_back(
                    std::make_shared<Listing>(FolderPlace::at(it->url()), listed->directory(), depth + 1, shared));
                children.back()->submitted = true;
            }
        } else if (listAhead && shared->descendNamed) {
            bool full = false;
            listed->forEachSubfolderWithFacts(
                [&](QByteArrayView name, const ChildFacts* facts) {
                    if (full || !shared->descendNamed(name, facts, *listed))
                        return;
                    if (!shared->reserve()) {
                        full = true;
                        return;
                    }
                    FolderPlace::Ptr place = FolderPlace::child(listed->place(), name.toByteArray());
                    children.push_back(
                        std::make_shared<Listing>(std::move(place), listed->directory(), depth + 1, shared));
                    children.back()->submitted = true;
                },
                true);
        }
        {
            std::lock_guard lock(mutex_);
            if (abandoned_.load(std::memory_order_relaxed))
                children.clear();
            result_.emplace(std::move(listed));
            children_ = children;
            parent_.reset();
            pinned_.reset();
        }
        done_.notify_all();
        for (const std::shared_ptr<Listing>& child : children)
            start(child, shared);
        return true;
    }

    // The walk will not enter this folder after all: neither it nor what was listed ahead
    // below it goes on.
    void abandon()
    {
        std::vector<Listing*> left{this};
        while (!left.empty()) {
            Listing* listing = left.back();
            left.pop_back();
            std::lock_guard lock(listing->mutex_);
            listing->abandoned_.store(true, std::memory_order_relaxed);
            // Each child is held by its parent's list, which is left as it is.
            for (const std::shared_ptr<Listing>& child : listing->children_)
                left.push_back(child.get());
        }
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

    // The listing, and its subfolders listed ahead in the listing's order.
    Result<FolderOutline> result(std::vector<std::shared_ptr<Listing>>& children)
    {
        std::lock_guard lock(mutex_);
        children = std::move(children_);
        std::reverse(children.begin(), children.end());
        return std::move(*result_);
    }

private:
    CreativePinnedDirectory::Ptr parent_;
    CreativePinnedDirectory::Ptr pinned_;
    const std::shared_ptr<Shared> reserved_;
    qint64 entryCount_ = 0;
    std::atomic<bool> claimed_{false};
    std::atomic<bool> abandoned_{false};
    std::mutex mutex_;
    std::condition_variable done_;
    std::optional<Result<FolderOutline>> result_;
    std::vector<std::shared_ptr<Listing>> children_;
};

FolderWalk::FolderWalk(const QUrl& root, bool showHidden, FolderOutline::NameFilter wanted,
                       FolderOutline::EntryTypes types, Descend descend, Confirmation confirmation)
    : shared_(std::make_shared<Shared>()),
      // Two listings ahead per processor: the pool keeps more threads than that for waits on the
      // file system, which are no reason to read further ahead.
      readAhead_(std::size_t(std::max(1, QThread::idealThreadCount())) * 2), confirmation_(confirmation),
      pending_{std::make_shared<Listing>(FolderPlace::at(standardized(root)), nullptr, 0)}
{
    shared_->showHidden = showHidden;
    shared_->wanted = std::move(wanted);
    shared_->types = types;
    shared_->descend = std::move(descend);
    shared_->walkFacts = std::make_shared<const FolderOutline::WalkFacts>(
        FolderOutline::WalkFacts{MountTable::currentWithNames(), nullptr});
    nextMountCheck_ = std::chrono::steady_clock::now() + mountCheckInterval;
}

FolderWalk::FolderWalk(const QUrl& root, bool showHidden, FolderOutline::NameFilter wanted,
                       FolderOutline::EntryTypes types, DescendNamed descend, Confirmation confirmation,
                       FolderOutline::Facts facts)
    : FolderWalk(root, showHidden, std::move(wanted), types, Descend(), confirmation)
{
    shared_->subfolders = FolderOutline::Subfolders::byName;
    shared_->facts = facts;
    shared_->descendNamed = std::move(descend);
}

FolderWalk::FolderWalk(CreativePinnedDirectory::Ptr root, const QUrl& url, bool showHidden,
                       FolderOutline::NameFilter wanted, FolderOutline::EntryTypes types, Descend descend)
    : FolderWalk(url, showHidden, std::move(wanted), types, std::move(descend))
{
    pending_.back() = Listing::pinnedRoot(standardized(url), std::move(root));
}

FolderWalk::~FolderWalk()
{
    shared_->ahead.cancel();
    abandonListedAhead();
}

QUrl FolderWalk::nextFolder() const { return pending_.back()->place->url(); }

const FolderPlace::Ptr& FolderWalk::nextPlace() const { return pending_.back()->place; }

void FolderWalk::enter(const QUrl& folder, const FolderOutline& parent)
{
    // A walk stays on the file systems it found: a mount point leads into another, which may
    // not answer.
    if (parent.isMountPoint(QByteArrayView(urlNameBytes(folder))))
        return;
    if (parent.directory() == lastTaken_) {
        const std::size_t end = std::min(listedAhead_.size(), nextAhead_ + aheadSearchSpan);
        for (std::size_t i = nextAhead_; i < end; ++i) {
            if (listedAhead_[i]->place->url() == folder) {
                pending_.push_back(std::move(listedAhead_[i]));
                nextAhead_ = i + 1;
                return;
            }
        }
    }
    pending_.push_back(std::make_shared<Listing>(FolderPlace::at(folder), parent.directory(), takenDepth_ + 1));
}

void FolderWalk::enter(QByteArrayView name, const FolderOutline& parent)
{
    if (parent.directory() == lastTaken_) {
        const std::size_t end = std::min(listedAhead_.size(), nextAhead_ + aheadSearchSpan);
        for (std::size_t i = nextAhead_; i < end; ++i) {
            if (listedAhead_[i]->place->name() == name) {
                pending_.push_back(std::move(listedAhead_[i]));
                nextAhead_ = i + 1;
                return;
            }
        }
    }
    pending_.push_back(std::make_shared<Listing>(FolderPlace::child(parent.place(), name.toByteArray()),
                                                 parent.directory(), takenDepth_ + 1));
}

void FolderWalk::abandonListedAhead()
{
    for (std::size_t i = nextAhead_; i < listedAhead_.size(); ++i) {
        if (listedAhead_[i])
            listedAhead_[i]->abandon();
    }
    listedAhead_.clear();
    nextAhead_ = 0;
    lastTaken_.reset();
}

void FolderWalk::listAhead()
{
    const std::size_t end = pending_.size() > readAhead_ ? pending_.size() - readAhead_ : 0;
    for (std::size_t i = pending_.size(); i > end; --i) {
        const std::shared_ptr<Listing>& next = pending_[i - 1];
        if (next->submitted)
            continue;
        next->submitted = true;
        Listing::start(next, shared_);
    }
}

void FolderWalk::checkMounts()
{
    const auto now = std::chrono::steady_clock::now();
    if (now < nextMountCheck_)
        return;
    nextMountCheck_ = now + mountCheckInterval;
    const MountTable::Snapshot mounts = MountTable::currentWithNames();
    if (mounts.mounts != shared_->known()->mounts.mounts)
        shared_->learn(mounts);
}

Result<FolderOutline> FolderWalk::next(const CancellationFlag& cancellation)
{
    checkMounts();
    const std::shared_ptr<Listing> folder = std::move(pending_.back());
    pending_.pop_back();
    abandonListedAhead();
    listAhead();

    // List the folder here unless a pool thread has it; while one has, list others of the
    // read-ahead that no thread has started yet, and pass a cancellation on to the pool.
    if (!folder->run(shared_, cancellation)) {
        while (!folder->isDone()) {
            if (cancellation.isCancelled())
                shared_->ahead.cancel();
            bool helped = false;
            const std::size_t end = pending_.size() > readAhead_ ? pending_.size() - readAhead_ : 0;
            for (std::size_t i = pending_.size(); i > end && !helped; --i)
                helped = pending_[i - 1]->run(shared_, cancellation);
            if (!helped)
                folder->waitBriefly();
        }
    }
    takenDepth_ = folder->depth;
    shared_->takenDepth.store(takenDepth_, std::memory_order_relaxed);
    Result<FolderOutline> listed = folder->result(listedAhead_);
    if (!listed.ok())
        return listed;
    // Opened again while the folder taken before is still held, then held in its place; a
    // folder with no folders below it is not, and the one held stays held for its siblings.
    if (listed->hasSubfolders()) {
        if (Result<CreativePinnedDirectory::Descriptor> held = listed->directory()->descriptor(); held.ok())
            takenHeld_ = std::move(held).value();
        else
            takenHeld_ = {};
    }
    // The listing's last step, here: a check made now also covers the listings read ahead
    // before it, so a chain shared by many of them is checked once.
    if (confirmation_ == Confirmation::eachListing) {
        if (Status valid = listed->confirm(); !valid.ok())
            return valid.error();
    }
    lastTaken_ = listed->directory();
    return listed;
}

void FolderWalk::release(FolderOutline outline)
{
    // A walk's usual listing is freed here, as it goes: handing it to another thread costs more
    // than freeing it (a thread woken, and its memory given back to this thread's heaps from
    // another, which takes their locks). A large one is freed on the pool, not holding the walk up.
    if (outline.entries().size() + outline.unreadCount() + outline.subfolderCount() < largeListing)
        return;
    QThreadPool::globalInstance()->start([dead = std::make_shared<FolderOutline>(std::move(outline))] {},
                                         freeingPriority);
}

bool FolderWalk::folderOnParentsDevice(QByteArrayView name, const ChildFacts* facts, const FolderOutline& parent)
{
    const quint64 device = quint64(parent.directory()->identity().st_dev);
    if (facts)
        return S_ISDIR(facts->mode()) && facts->device() == device;
    Result<CreativePinnedDirectory::Descriptor> above = parent.directory()->descriptor();
    struct statx item;
    return above.ok()
        && ::statx(above->get(), name.toByteArray().constData(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE,
                   &item) == 0
        && S_ISDIR(item.stx_mode) && quint64(makedev(item.stx_dev_major, item.stx_dev_minor)) == device;
}

Result<CreativePinnedDirectory::Descriptor> heldListingDescriptor(const Result<FolderOutline>& listed,
                                                                 bool checkOwnName)
{
    if (!listed.ok())
        return listed.error();
    Result<CreativePinnedDirectory::Descriptor> held = listed->directory()->descriptor();
    if (held.ok() && checkOwnName) {
        if (Status own = listed->directory()->validateInParent(); !own.ok())
            return own.error();
    }
    return held;
}

} // namespace dozi
