#pragma once

#include "common/CancellationFlag.h"
#include "common/Result.h"
#include "listing/FolderOutline.h"

#include <QUrl>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace dozi {

// A depth-first walk over a folder tree for scans that read many folders (search, space
// review): each folder is listed as an outline, a subfolder through its parent's pinned
// folder rather than from "/" again. The folders next in line are listed ahead on the global
// pool so that their reads overlap, while the caller still takes the listings one at a time
// in its own order; the walking thread lists a folder itself when no pool thread has started
// it, so it never waits on queued work. One walk belongs to one thread.
//
// The walk reads the mount table as it starts and again every little while, not for each
// listing: a folder that became the top of a mount in between is refused as it is pinned
// (FolderOutline::read), so the walk never leaves the mounts it found.
//
// Given the caller's rule for which subfolders it enters, the pool also lists those of each
// listing as soon as it is read, a bounded number ahead, so the walk rarely waits for the
// folder it enters next. The rule only guides what is read ahead: the walk lists exactly the
// folders the caller enters.
class FolderWalk {
public:
    // Whether the caller will enter the subfolder `folder` of `parent`, by the very rules it
    // enters folders by. Called on the pool's threads at once; holds its own copies of what it
    // reads, as `wanted` does.
    using Descend = std::function<bool(const FileEntry& folder, const FolderOutline& parent)>;
    // The same rule for a walk whose listings keep subfolders by name: the subfolder `name`,
    // with what looking it up found where the listings keep that (FolderOutline::Facts::kept),
    // else null.
    using DescendNamed = std::function<bool(QByteArrayView name, const ChildFacts* facts, const FolderOutline& parent)>;

    // Whether next() re-checks each listing's path before giving it (the listing's last step),
    // or leaves that to a caller that shows nothing before it has checked what it kept: many
    // checks made together, after the reads, cost one per folder rather than one per folder
    // and level above it.
    enum class Confirmation { eachListing, byCaller };

    // `wanted` must hold its own copies of what it reads: listings started ahead may still
    // run it after the walk is gone.
    FolderWalk(const QUrl& root, bool showHidden, FolderOutline::NameFilter wanted,
               FolderOutline::EntryTypes types = FolderOutline::EntryTypes::reported, Descend descend = {},
               Confirmation confirmation = Confirmation::eachListing);
    // A walk whose listings keep the subfolders by name (FolderOutline::Subfolders::byName) and
    // that carries each folder as its name below the folder above: however deep a folder, the
    // walk does no work on its whole path unless the caller asks for its URL. With
    // FolderOutline::Facts::kept, the listings keep what looking up each child found.
    FolderWalk(const QUrl& root, bool showHidden, FolderOutline::NameFilter wanted, FolderOutline::EntryTypes types,
               DescendNamed descend, Confirmation confirmation,
               FolderOutline::Facts facts = FolderOutline::Facts::dropped);
    // The same walk from a root the caller pinned already: the listings are reached from it.
    FolderWalk(CreativePinnedDirectory::Ptr root, const QUrl& url, bool showHidden, FolderOutline::NameFilter wanted,
               FolderOutline::EntryTypes types = FolderOutline::EntryTypes::reported, Descend descend = {});
    // Stops the listings started ahead.
    ~FolderWalk();
    FolderWalk(const FolderWalk&) = delete;
    FolderWalk& operator=(const FolderWalk&) = delete;

    bool atEnd() const { return pending_.empty(); }
    // The folder the next call to next() gives (the walk must not be at its end), as its URL
    // (as long as its path to make) and as its place.
    QUrl nextFolder() const;
    const FolderPlace::Ptr& nextPlace() const;

    // The listing of the folder next in line, which leaves the line. A listing started ahead
    // sees a cancellation of `cancellation` only once this call waits for it.
    Result<FolderOutline> next(const CancellationFlag& cancellation);

    // Puts a subfolder found in `parent` next in line: the last one entered is listed first.
    void enter(const QUrl& folder, const FolderOutline& parent);
    // The same for the subfolder `name` of `parent`, in a walk that keeps subfolders by name.
    void enter(QByteArrayView name, const FolderOutline& parent);

    // Frees a listing the caller is done with: a large one on the pool, as the walking thread is
    // the busiest.
    void release(FolderOutline outline);

    // Whether the subfolder `name` of `parent` is a folder on `parent`'s device, from `facts`
    // where the listing kept them, else looked up (not following a link): a walk reads ahead
    // only on one device, and judges a mount inside when it is taken.
    static bool folderOnParentsDevice(QByteArrayView name, const ChildFacts* facts, const FolderOutline& parent);

private:
    class Listing;
    struct Shared;

    void listAhead();
    // Reads the mount table again for the listings to come, when it is due.
    void checkMounts();
    // Stops what was listed ahead below the folder last taken and not entered.
    void abandonListedAhead();

    std::shared_ptr<Shared> shared_;
    std::size_t readAhead_;
    Confirmation confirmation_;
    std::vector<std::shared_ptr<Listing>> pending_;
    // The subfolders of the folder last taken that were listed ahead, in its order, and the
    // first of them not yet entered.
    CreativePinnedDirectory::Ptr lastTaken_;
    int takenDepth_ = 0;
    std::vector<std::shared_ptr<Listing>> listedAhead_;
    std::size_t nextAhead_ = 0;
    // The descriptor of the folder last taken, held until the next is taken: the next is most
    // often its child, opened again from it in one step if its own descriptor was closed
    // meanwhile (listings ahead open more folders than the process keeps open).
    CreativePinnedDirectory::Descriptor takenHeld_;
    std::chrono::steady_clock::time_point nextMountCheck_;
};

// The descriptor of a listing taken from a walk, held while it is used, with the folder's own name
// checked as it is taken unless `checkOwnName` is false: a listing read ahead of a change to the
// folder itself is not used (the whole way down is checked later, with the other folders). A
// caller that takes back all a listing added when the later check fails may leave that to it.
Result<CreativePinnedDirectory::Descriptor> heldListingDescriptor(const Result<FolderOutline>& listed,
                                                                 bool checkOwnName = true);

} // namespace dozi
