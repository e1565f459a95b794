/*
 * Scans chosen folders for items worth reviewing, and checks a selection again before it goes to
 * the trash. scan() runs its passes in a fixed order over one ScanState: the applications come
 * first because later passes compare against the identifiers they collect, and the root walk
 * precedes the passes that read its entries. One Budget is shared by walks and hashing, so an
 * early pass can use up what a later one needs. Walks and hashes reach files through pinned
 * folders and compare identities, so a replaced item is reported instead of used.
 * validatedTrashEntries() starts from a finished result, looks up each selected item again and
 * hashes selected duplicates and their keepers anew.
 */
#include "smartreview/SmartReviewService.h"

#include "common/ByteCount.h"
#include "common/CountText.h"
#include "common/FileUrl.h"
#include "common/ResolvedPath.h"
#include "listing/CreativeLocalFile.h"
#include "listing/DirectoryService.h"
#include "listing/FolderWalk.h"
#include "platform/FileFlags.h"
#include "platform/FileIdentity.h"
#include "platform/PseudoFileSystems.h"
#include "platform/ResourceForks.h"
#include "platform/ReviewScopeProfile.h"
#include "space/ContentIdentityStream.h"
#include "space/ReviewNameLists.h"
#include "space/ScanObserver.h"
#include "space/SpaceReviewResult.h"
#include "space/SpaceReviewService.h"

#include <QLocale>
#include <QSet>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <unistd.h>
#include <unordered_set>

namespace dozi {

namespace {

// Makes paths comparable when an accented letter is stored in one place as a single code point and
// in another as a letter plus a combining mark.
QString nfc(const QString& text) { return text.normalized(QString::NormalizationForm_C); }

// The slash is added so that "/a/bc" does not count as below "/a/b". The folder has to come
// without a trailing slash.
bool atOrBelow(const QString& path, const QString& folder)
{
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

// Compares raw bytes, so two names that are shown alike but stored differently stay apart.
bool atOrBelow(const QByteArray& path, const QByteArray& folder)
{
    return path == folder || path.startsWith(folder + '/');
}

// Joins bytes and not text, so a home folder whose name is not UTF-8 still gives a path that leads
// there. `relative` comes without a leading slash.
QUrl under(const QUrl& home, const char* relative)
{
    return fileUrlFromBytes(pathBytes(home) + '/' + relative);
}

// The part of an identity before its first colon, used to tell whether a folder lies on another
// device than its parent. Without a colon, indexOf() gives -1 and left() returns the whole text.
QString deviceText(const QString& identity) { return identity.left(identity.indexOf(u':')); }

// A dependency folder, an item of an active project, or a pseudo file system's folder (one
// on another device than its parent): held back like a dependency folder.
bool heldBack(const FileEntry& entry, const std::vector<QString>& projects, bool otherDevice)
{
    const QString path = urlPath(entry.url());
    if (ReviewNameLists::neverEnteredFolders().contains(entry.name) ||
        std::any_of(projects.begin(), projects.end(), [&](const QString& project) { return atOrBelow(path, project); }))
        return true;
    // The name and project rules above apply to files as well; the question about pseudo file
    // systems is put for folders only.
    return entry.isDirectory && PseudoFileSystems::neverListed(entry.url(), otherDevice);
}

// The common gate for the walk, the hashing and the passes. Folders and packages can pass it, so a
// caller that wants plain files must also test isDirectory and isPackage.
bool eligibleEntry(const FileEntry& entry, bool policyExcluded)
{
    if (policyExcluded || entry.isSymbolicLink || entry.availability != FileAvailability::local || entry.isDownloading)
        return false;
    return !ReviewNameLists::incompleteDownloadExtensions().contains(ReviewNameLists::extension(urlName(entry.url())));
}

// Whether the walk enters a folder it tracked: eligible and not a package.
bool entered(const FileEntry& folder, bool policyExcluded)
{
    return folder.isDirectory && !folder.isPackage && eligibleEntry(folder, policyExcluded);
}

// One text covers a passed deadline, an ineligible item and a file above the size limit; hash()
// returns it before it touches the file.
Error budgetOmitted() { return Error::unavailable(QStringLiteral("Content hash omitted by time/file-size limit.")); }

} // namespace

SmartReviewService::SmartReviewService(const QUrl& home)
    : SmartReviewService(home, nullptr, nullptr, nullptr, std::nullopt)
{
}

// A missing lookup, clock or location list is replaced by the default one. `locations` is optional
// so that an empty list can mean "none" while nullopt asks for the defaults. The default list is
// built from home_, so home_ has to be initialized before locations_.
SmartReviewService::SmartReviewService(const QUrl& home, Indexed indexed, Observed observed,
                                       std::shared_ptr<const TaskClock> clock,
                                       std::optional<std::vector<SmartReviewLocation>> locations)
    : home_(standardized(home)),
      indexed_(indexed ? std::move(indexed)
                       : Indexed([](const QUrl& url) { return SmartReviewMetadataReader::indexed(url); })),
      observed_(std::move(observed)),
      clock_(clock ? std::move(clock) : TaskClock::system()),
      locations_(locations ? std::move(*locations) : SmartReviewService::locations(home_))
{
}

// Builds the list that acceptedRoots() and validateScope() compare roots with. The home folder is
// standardized first, because the comparison is made with standardized URLs and another spelling
// would not match.
std::vector<SmartReviewLocation> SmartReviewService::locations(const QUrl& home)
{
    const QUrl base = standardized(home);
    std::vector<SmartReviewLocation> all;
    for (const DeveloperCacheLocation& cache : SpaceReviewService::developerCacheLocations(base))
        all.push_back({SmartReviewCategory::developerCaches, cache.name, cache.url});
    all.push_back({SmartReviewCategory::unusedApplications, QStringLiteral("Applications"),
                   fileUrl(QStringLiteral("/usr/local/share/applications"))});
    all.push_back({SmartReviewCategory::unusedApplications, QStringLiteral("Your applications"),
                   under(base, ".local/share/applications")});
    all.push_back({SmartReviewCategory::unusedApplications, QStringLiteral("System applications (inventory only)"),
                   fileUrl(QStringLiteral("/usr/share/applications"))});
    // No Mail download-copy locations: Linux has no system mail store whose attachment copies
    // could be named here. The Mail category is then never requested by the listed locations
    // and its section stays "not requested", never "checked".
    all.push_back({SmartReviewCategory::appLeftovers, QStringLiteral("Caches"), under(base, ".cache")});
    all.push_back({SmartReviewCategory::appLeftovers, QStringLiteral("Application Support"), under(base, ".local/share")});
    all.push_back({SmartReviewCategory::appLeftovers, QStringLiteral("Preferences"), under(base, ".config")});
    return all;
}

bool SmartReviewService::Tracked::eligibleMetadata() const { return eligibleEntry(entry, policyExcluded); }

// Turns a length in seconds into one fixed instant, so everything that shares the budget also
// shares the deadline. The instant is taken from the monotonic clock, so that setting the system
// time during a scan neither stretches nor shortens it.
SmartReviewService::Budget SmartReviewService::makeBudget(int maximum, double seconds) const
{
    Budget budget;
    budget.maximum = maximum;
    // A year stands for any longer limit: the instant must not overflow.
    const double bounded = std::clamp(seconds, 0.0, 365.0 * 86400);
    budget.deadline =
        clock_->monotonicNow() + std::chrono::duration_cast<TaskClock::Instant::duration>(std::chrono::duration<double>(bounded));
    return budget;
}

// Returns the items below `root` in pre-order, with the paths left out and the issues met. Callers
// have to tell the outcomes apart: an error for a cancellation or a root that could not be listed,
// a Walk with an issue but no entries for a refused root, and a Walk that is not complete when
// only part of the tree was read. Items gathered before a later folder fails stay in the result.
Result<SmartReviewService::Walk> SmartReviewService::walk(const QUrl& root, const SmartReviewOptions& options,
                                                          Budget& budget, const CancellationFlag& cancellation) const
{
    Walk result;
    // A budget that is already spent is marked as halted although nothing was listed, so that
    // scan() reports the result as truncated.
    if (budget.visited >= budget.maximum || deadlineReached(budget)) {
        budget.halted = true;
        result.issues.push_back(ScanIssue{root, QStringLiteral("Entry/time budget reached; remaining items are unverified.")});
        return result;
    }
    // A refused root becomes an issue and not an error, so that the caller can go on with its
    // other roots.
    const auto refused = [&](const QString& message) {
        result.issues.push_back(ScanIssue{root, message});
        return result;
    };
    Result<FileEntry> rootEntry = DirectoryService::entry(root);
    if (!rootEntry.ok())
        return refused(rootEntry.error().text());
    if (!rootEntry->isDirectory || rootEntry->isPackage || rootEntry->isSymbolicLink ||
        rootEntry->availability != FileAvailability::local || rootEntry->isDownloading)
        return refused(QStringLiteral("Choose a complete physical local folder."));
    Result<CreativePinnedDirectory::Ptr> pinned = CreativePinnedDirectory::open(root);
    if (!pinned.ok())
        return refused(pinned.error().text());
    const CreativePinnedDirectory::Ptr anchor = pinned.value();
    // The entry was read by path and the anchor was opened afterwards. Equal identities show that
    // the path led to the same folder both times.
    if (identityText(anchor->identity()) != rootEntry->resourceIdentity())
        return refused(QStringLiteral("The selected folder changed."));

    std::vector<QString> projects;
    // Standardized once up front, as heldBack() compares these paths as plain text for item after
    // item.
    for (const QUrl& project : options.activeProjectRoots)
        projects.push_back(urlPath(standardized(project)));
    // Const and shared, because the filter below holds its own pointer to the list and may run
    // ahead on the pool while the loop reads the same paths.
    const std::shared_ptr<const std::vector<QString>> shared =
        std::make_shared<const std::vector<QString>>(std::move(projects));

    // Every child is read in full, through its folder's pinned descriptor; the pool lists ahead
    // the folders the loop below enters.
    FolderWalk folders(anchor, root, true, [](const QString&) { return true; }, FolderOutline::EntryTypes::reported,
                       [shared](const FileEntry& folder, const FolderOutline& parent) {
                           // The device is taken from the identity texts here, as only the entry
                           // and its parent's outline are at hand. The loop below has a fresh
                           // status and compares st_dev instead.
                           const bool otherDevice =
                               deviceText(folder.resourceIdentity()) != deviceText(identityText(parent.directory()->identity()));
                           return entered(folder, heldBack(folder, *shared, otherDevice));
                       });

    // Each folder's items, in listing order, with the chunk listed for each folder entered.
    struct Chunk {
        std::vector<Tracked> items;
        // Runs parallel to `items`: the place in `chunks` of that folder's own listing, or -1 for
        // a file and for a folder that was not entered or gave no listing.
        std::vector<int> below;
    };
    // The folders entered and not yet taken, in step with the walk's own line.
    struct Pending {
        // The parent's place in `chunks`. The value -1 marks the root, which has no parent item to
        // link to.
        int chunk;
        // The folder's position among its parent's items, needed to fill in `below` once the
        // listing has arrived.
        std::size_t index;
        QString path;
        // The root has depth 0, its direct subfolders depth 1.
        int depth;
        // The identity the folder had when it was taken.
        QString identity;
    };
    std::vector<Chunk> chunks;
    // The root opens the line with the anchor's identity, so its listing goes through the same
    // identity test as any other folder's.
    std::vector<Pending> pending{{-1, 0, QString(), 0, identityText(anchor->identity())}};
    result.complete = true;
    bool halted = false;

    while (!folders.atEnd() && !halted) {
        if (cancellation.isCancelled())
            return Error::cancelled();
        // Each round takes one Pending together with one listing. If the two lines got out of
        // step, a listing would be judged by another folder's identity and hung below the wrong
        // parent.
        const Pending at = std::move(pending.back());
        pending.pop_back();
        // Asked for before next() takes the folder, so that an issue can name it even when no
        // listing comes back.
        const QUrl folderUrl = folders.nextFolder();
        Result<FolderOutline> listed = folders.next(cancellation);
        // A listing read ahead may have finished before the cancellation.
        if (cancellation.isCancelled())
            return Error::cancelled();
        if (!listed.ok()) {
            if (listed.error().isCancelled())
                return Error::cancelled();
            // The root's listing that cannot start ends the walk; a moved root is the root's issue.
            if (at.chunk < 0 && listed.error().text() != CreativePinnedDirectory::containingFolderChangedText())
                return listed.error();
            // Only this subtree is lost. The walk goes on with the other folders, and the result
            // can no longer count as complete.
            result.issues.push_back(ScanIssue{folderUrl, listed.error().text()});
            result.complete = false;
            continue;
        }
        FolderOutline& outline = *listed;
        const CreativePinnedDirectory::Ptr& folder = outline.directory();
        // A folder replaced after its parent was read is not walked under the old path.
        if (identityText(folder->identity()) != at.identity) {
            result.issues.push_back(ScanIssue{folderUrl, CreativePinnedDirectory::containingFolderChangedText()});
            result.complete = false;
            // The outline is given back here too, since `continue` skips the release at the end of
            // the round.
            folders.release(std::move(outline));
            continue;
        }
        // Taken before the first item is looked at, so that the validation after the loop covers
        // the whole time in which items were taken.
        const quint64 began = CreativePinnedDirectory::now();
        Chunk chunk;
        // Indices and not pointers, because `items` may move its storage while it grows. The
        // folders are entered only after their parent has passed its final check.
        std::vector<std::size_t> entering;
        // Collected apart from the result until the folder passes its final check, since a dropped
        // folder must leave no excluded paths behind. The names it used up still count in the
        // budget.
        QStringList excluded;
        std::vector<ScanIssue> limits;
        // Ends the loop over the items but does not discard the folder: what was taken before the
        // failure stays, and the error becomes a single issue.
        std::optional<Error> failed;

        for (FileEntry& entry : outline.entries()) {
            if (failed)
                break;
            if (cancellation.isCancelled())
                return Error::cancelled();
            if (budget.visited >= budget.maximum || deadlineReached(budget)) {
                budget.halted = true;
                halted = true;
                break;
            }
            // Counted before the item is judged, so items that are held back or skipped use up the
            // budget as well.
            ++budget.visited;
            const QString path = at.path.isEmpty() ? entry.name : at.path + QLatin1Char('/') + entry.name;
            const QUrl url = entry.url();
            if (observed_)
                observed_(url);
            // A mount point leads into another file system, which may not answer: held back by
            // its name, as a folder on another device is, and never looked up.
            if (DirectoryService::awaitsDetails(entry)) {
                excluded << path;
                ++budget.skipped;
                // The item is still listed, with its policy flag set. eligibleMetadata() is then
                // false, so a cache tree that contains it cannot pass as old and complete.
                chunk.items.push_back(Tracked{std::move(entry), anchor, root, path, true});
                chunk.below.push_back(-1);
                continue;
            }
            // Read again at the moment it is taken: what was listed ahead may have been replaced.
            Result<struct stat> status = folder->metadata(urlNameBytes(url), false);
            if (!status.ok()) {
                failed = status.error();
                break;
            }
            const bool isFolder = S_ISDIR(status->st_mode);
            // Sockets, pipes and devices are noted as excluded paths and get no entry, so later
            // passes know of them only through excludedPaths.
            if (!isFolder && !S_ISREG(status->st_mode)) {
                excluded << path;
                ++budget.skipped;
                continue;
            }
            // One replaced item ends the loop for this folder, as the listing it came from no
            // longer describes what is there.
            if (identityText(*status) != entry.resourceIdentity()) {
                failed = Error::changed(QStringLiteral("The item changed during metadata inspection."));
                break;
            }
            // Worked out before `entry` is moved into the item on the next line.
            const bool held = heldBack(entry, *shared, status->st_dev != folder->identity().st_dev);
            Tracked item{std::move(entry), anchor, root, path, held};
            const bool enter = item.eligibleMetadata() && !item.entry.isPackage;
            const bool isDirectory = item.entry.isDirectory;
            chunk.items.push_back(std::move(item));
            chunk.below.push_back(-1);
            // Ineligible items and packages stay among the entries and are also named in
            // excludedPaths. cachesPass() turns down a whole top-level tree because of one such
            // path below it.
            if (!enter) {
                excluded << path;
                ++budget.skipped;
            } else if (isDirectory) {
                // With a limit of 3, folders at depths 0, 1 and 2 are listed. A folder that would
                // be at depth 3 stays as an item, but its content is unknown, so the walk counts
                // as incomplete.
                if (at.depth + 1 >= depthLimit) {
                    excluded << path;
                    limits.push_back(ScanIssue{url, QStringLiteral("Directory depth limit reached.")});
                    result.complete = false;
                } else {
                    entering.push_back(chunk.items.size() - 1);
                }
            }
        }
        // The check before a name also comes before the read that finds the folder's end.
        if (!failed && !halted && (budget.visited >= budget.maximum || deadlineReached(budget))) {
            budget.halted = true;
            halted = true;
        }
        // An item gone between the folder's names and its metadata: the rest stands, the
        // folder is not complete.
        if (!failed && outline.vanishedCount() > 0)
            failed = Error::changed(QStringLiteral("The item changed during metadata inspection."));

        // The folder's path must still lead to it now that its items were taken: one that was
        // moved or replaced meanwhile gives nothing under its old path.
        if (Status still = folder->validate(began); !still.ok()) {
            result.issues.push_back(ScanIssue{folderUrl, still.error().text()});
            result.complete = false;
            folders.release(std::move(outline));
            continue;
        }
        result.excludedPaths << excluded;
        result.issues.insert(result.issues.end(), limits.begin(), limits.end());
        if (failed) {
            result.issues.push_back(ScanIssue{folderUrl, failed->text()});
            result.complete = false;
        }
        // The place this chunk gets from push_back() below. Chunks are only added at the end, so
        // an index stays right while the vector grows.
        const int index = int(chunks.size());
        if (at.chunk >= 0)
            chunks[std::size_t(at.chunk)].below[at.index] = index;
        // After a halt no further folder is entered, and those already waiting in line stay
        // unread.
        if (!halted) {
            for (const std::size_t item : entering) {
                // enter() and pending.push_back() go in pairs, which keeps the two lines in step.
                // The identity stored here is compared with the folder's own when its listing is
                // taken.
                folders.enter(chunk.items[item].entry.url(), outline);
                const FileEntry& entry = chunk.items[item].entry;
                pending.push_back(Pending{index, item, chunk.items[item].path, at.depth + 1, entry.resourceIdentity()});
            }
        }
        // Moved only now, because the loop above still reads the chunk's items.
        chunks.push_back(std::move(chunk));
        folders.release(std::move(outline));
    }
    if (halted) {
        result.issues.push_back(ScanIssue{root, QStringLiteral("Entry/time budget reached; remaining paths are unknown.")});
        result.complete = false;
    }

    // Depth-first in pre-order: a folder's items come right after the folder.
    std::vector<std::pair<std::size_t, std::size_t>> order;
    if (!chunks.empty())
        order.emplace_back(0, 0);
    // A stack of chunk and next position takes the place of recursion. If the root holds a and b,
    // and a is a folder holding c, the items come out as a, c, b.
    while (!order.empty()) {
        const auto [at, index] = order.back();
        Chunk& chunk = chunks[at];
        if (index >= chunk.items.size()) {
            order.pop_back();
            continue;
        }
        // Advanced before a child chunk is pushed: the push may move the stack's storage, and the
        // parent has to resume behind this folder.
        ++order.back().second;
        // Each chunk hangs below one folder item and is passed through once, so its items can be
        // moved out instead of copied.
        result.entries.push_back(std::move(chunk.items[index]));
        if (chunk.below[index] >= 0)
            order.emplace_back(std::size_t(chunk.below[index]), 0);
    }
    return result;
}

// Gives the item's path below its scope for opening through the anchor: "c/d" for the scope "/a/b"
// and the item "/a/b/c/d". An item whose URL does not lie below the scope falls back to its text
// path.
QByteArray SmartReviewService::Tracked::pathBytes() const
{
    // Taken from the item's URL, which holds the names as the file system does: the path text
    // shows a name that is not UTF-8 escaped and would lead nowhere.
    QByteArray folder = dozi::pathBytes(standardized(scope));
    if (!folder.endsWith('/'))
        folder += '/';
    const QByteArray full = dozi::pathBytes(entry.url());
    // The length test is strict, so the scope itself does not yield an empty path.
    if (full.size() > folder.size() && full.startsWith(folder))
        return full.mid(folder.size());
    return path.toUtf8();
}

// A hit moves the folder to the recently used end of the list. splice() only relinks the node, so
// the iterator stored in the map stays valid.
CreativePinnedDirectory::Ptr SmartReviewService::HashFolders::find(const CreativePinnedDirectory::Ptr& anchor,
                                                                   const QByteArray& path)
{
    const auto found = folders_.find({anchor.get(), path});
    if (found == folders_.end())
        return nullptr;
    used_.splice(used_.end(), used_, found->second.used);
    return found->second.folder;
}

// Each key in the map has exactly one node in `used_`. A folder that is already kept is therefore
// replaced in place and its node moved, and no second one is added.
void SmartReviewService::HashFolders::keep(const CreativePinnedDirectory::Ptr& anchor, const QByteArray& path,
                                           CreativePinnedDirectory::Ptr folder)
{
    const Key key{anchor.get(), path};
    if (const auto found = folders_.find(key); found != folders_.end()) {
        found->second.folder = std::move(folder);
        used_.splice(used_.end(), used_, found->second.used);
        return;
    }
    // The folder used longest ago goes first: those near the anchor, shared by many items, stay.
    // A kept folder also keeps its anchor alive, so the anchor's address names it.
    if (folders_.size() >= most) {
        // The key is read from the front of the list, so the map entry has to go before the node
        // does.
        folders_.erase(used_.front());
        used_.pop_front();
    }
    used_.push_back(key);
    // The map entry remembers the node just pushed, which lets find() move it later without
    // searching the list.
    folders_.emplace(key, Kept{std::move(folder), std::prev(used_.end())});
}

// Puts off the check of the folder chain for a file that has been read; `readBy` is an instant
// taken after that reading. The item's address is the key, so the Tracked has to stay where it is
// until confirm() has been called for it.
void SmartReviewService::HashFolders::defer(const Tracked& item, CreativePinnedDirectory::Ptr folder, quint64 readBy)
{
    // Each deferred folder holds a descriptor: settled a bounded number at a time.
    if (deferred_.size() >= most)
        settle();
    deferred_.insert_or_assign(&item, Deferred{std::move(folder), readBy});
}

// Turns the waiting checks into stored outcomes, one per item, and lets go of the folders. Running
// it early is harmless to the answer, as each check is tied to its own item's instant.
void SmartReviewService::HashFolders::settle()
{
    // One check of a shared folder, begun after every item was read, stands for all of them.
    for (auto& [item, pending] : deferred_)
        settled_.insert_or_assign(item, pending.folder->validate(pending.readBy));
    deferred_.clear();
}

// Hands out an item's outcome once and then forgets it. The first call for a waiting item settles
// all the others too. An item with nothing stored gets an OK status, so the question makes sense
// only for an item whose hash succeeded.
Status SmartReviewService::HashFolders::confirm(const Tracked& item)
{
    if (deferred_.count(&item))
        settle();
    const auto found = settled_.find(&item);
    if (found == settled_.end())
        return {};
    Status status = std::move(found->second);
    settled_.erase(found);
    return status;
}

// Opens the folder that holds the item, from the anchor or from the deepest folder already kept.
// For "a/b/f" with "a" kept, the prefix "a/b" misses, "a" hits, and only "b" has to be opened.
// Without `folders` it starts at the anchor and keeps nothing.
Result<CreativePinnedDirectory::Ptr> SmartReviewService::parent(const Tracked& item, HashFolders* folders,
                                                                quint64 since)
{
    QList<QByteArray> pieces = item.pathBytes().split('/');
    pieces.removeAll(QByteArray());
    // An item directly below the scope has the anchor itself as its parent, which is returned here
    // without the closing check; hash() makes one of its own afterwards.
    if (pieces.size() < 2)
        return item.anchor;
    // From the deepest folder on the way that is pinned already.
    CreativePinnedDirectory::Ptr current = item.anchor;
    qsizetype from = 0;
    QByteArray path;
    if (folders) {
        for (qsizetype depth = pieces.size() - 1; depth > 0; --depth) {
            path = pieces.mid(0, depth).join('/');
            if (CreativePinnedDirectory::Ptr kept = folders->find(item.anchor, path)) {
                current = std::move(kept);
                from = depth;
                break;
            }
        }
        // After a miss at every depth, `path` still holds the shortest prefix that was tried. It
        // has to be emptied, or the first name would be put behind itself.
        if (from == 0)
            path.clear();
    }
    // One name at a time without following a link; the chain, the anchor's included, is checked
    // once at the end (skipping the folders a check begun after `since` confirmed), which also
    // finds a folder on the way replaced meanwhile.
    for (qsizetype i = from; i + 1 < pieces.size(); ++i) {
        Result<CreativePinnedDirectory::Ptr> next = current->openChildHandle(pieces[i]);
        if (!next.ok())
            return next.error();
        current = std::move(next).value();
        if (folders) {
            // Grows by one name with each step, so every folder opened on the way is kept under
            // its own prefix and can serve items in other branches.
            path = path.isEmpty() ? pieces[i] : path + '/' + pieces[i];
            folders->keep(item.anchor, path, current);
        }
    }
    // A `since` of 0 asks for a check that does not rely on an earlier one.
    DOZI_TRY(since != 0 ? current->validate(since) : current->validate());
    return current;
}

// Rebuilds the walk's record for a candidate of an earlier scan. The scope must still be the same
// physical folder, and the item must show the identity, date and size it had then. Each mismatch
// is an error, so a returned record speaks of the item that was reviewed.
Result<SmartReviewService::Tracked> SmartReviewService::tracked(const SmartReviewCandidate& candidate) const
{
    Result<FileEntry> scope = DirectoryService::entry(candidate.scopeRoot);
    if (!scope.ok())
        return scope.error();
    const QString scopePath = urlPath(candidate.scopeRoot);
    // Resolves links on the way to the scope. If the outcome differs from the path as given, some
    // part of that path leads elsewhere now.
    const QString resolved = urlPath(standardized(fileUrlFromBytes(resolvedPath(pathBytes(candidate.scopeRoot)))));
    if (!scope->isDirectory || scope->isPackage || scope->isSymbolicLink ||
        scope->availability != FileAvailability::local || scope->isDownloading || resolved != scopePath ||
        scope->resourceIdentity() != candidate.scopeIdentity)
        return Error::changed(QStringLiteral("A reviewed containing folder changed."));
    Result<CreativePinnedDirectory::Ptr> pinned = CreativePinnedDirectory::open(candidate.scopeRoot);
    if (!pinned.ok())
        return pinned.error();
    Result<FileEntry> fresh = DirectoryService::entry(candidate.entry.url());
    if (!fresh.ok())
        return fresh.error();
    Tracked record{*fresh, pinned.value(), candidate.scopeRoot, candidate.relativePath, false};
    Result<CreativePinnedDirectory::Ptr> folder = parent(record);
    if (!folder.ok())
        return folder.error();
    Result<struct stat> status = folder.value()->metadata(urlNameBytes(fresh->url()), true);
    if (!status.ok())
        return status.error();
    // The identity is read through the pinned folder, while the date and the size come from the
    // entry read by path. A file swapped in under either of them shows up here.
    if (identityText(*status) != candidate.entry.resourceIdentity() || fresh->modifiedAt != candidate.entry.modifiedAt ||
        fresh->size != candidate.entry.size)
        return Error::changed(QStringLiteral("A reviewed file changed."));
    return record;
}

// Turns down places that are too broad or private, and then paths that lead through a link. The
// role matters only for the private stores; the other tests hold for every caller.
Status SmartReviewService::validateScope(const QUrl& url, std::optional<SmartReviewCategory> role) const
{
    const Error refusal = Error::invalid(
        QStringLiteral("Choose a specific physical folder. Entire disks, home folders and private mail and app data "
                       "are excluded."));
    const QString path = nfc(urlPath(url));
    const QString home = nfc(urlPath(home_));
    const QString library = home + QStringLiteral("/Library");
    // Only these places themselves are refused by the list. Folders below them go on to the tests
    // that follow.
    for (const QString& exact : {QStringLiteral("/"), QStringLiteral("/Users"), QStringLiteral("/Volumes"),
                                 QStringLiteral("/System"), QStringLiteral("/Library"), QStringLiteral("/private"),
                                 home, library}) {
        if (path == exact)
            return refusal;
    }
    const QUrl standard = standardized(url);
    // Comes before the mail exemption is worked out, so a listed mail location has to pass this
    // test as well.
    if (ReviewScopeProfile::refusedPlace(standard, home_))
        return refusal;
    bool exempt = false;
    // The exemption needs both the mail role and a root equal to a listed mail location. The role
    // alone lifts nothing.
    if (role && *role == SmartReviewCategory::mailAttachmentCopies) {
        exempt = std::any_of(locations_.begin(), locations_.end(), [&](const SmartReviewLocation& location) {
            return location.category == SmartReviewCategory::mailAttachmentCopies &&
                   standardized(location.url) == standard;
        });
    }
    if (!exempt) {
        // Covers each store and what lies below it: "Library/Mail/Data" under the home folder is
        // refused, "Library/MailOther" is not.
        for (const char* store : {"/Mail", "/Messages", "/Containers", "/Group Containers"}) {
            if (atOrBelow(path, library + QLatin1String(store)))
                return refusal;
        }
        if (ReviewScopeProfile::inPrivateStore(standard, home_))
            return refusal;
    }
    // The tests above judged the path as text. A link in it would lead the walk to a place that
    // was not judged, so a path that does not resolve to itself is refused.
    const QUrl resolved = standardized(fileUrlFromBytes(resolvedPath(pathBytes(url))));
    if (nfc(urlPath(resolved)) != path)
        return refusal;
    return {};
}

// Returns the digest of one file with the number of bytes it covers, content and resource fork
// together. With `folders`, the final check of the folder chain is put off, and the caller has to
// call confirm() before it relies on the digest. Without it, the file is validated in full here.
Result<SmartReviewService::Hash> SmartReviewService::hash(const Tracked& item, Budget& budget,
                                                          const SmartReviewOptions& options,
                                                          const CancellationFlag& cancellation,
                                                          HashFolders* folders) const
{
    if (cancellation.isCancelled())
        return Error::cancelled();
    const FileEntry& entry = item.entry;
    // Decided from the entry alone, so a file that is left out costs no file access.
    if (deadlineReached(budget) || !item.eligibleMetadata() || entry.isDirectory || entry.isPackage ||
        entry.size > options.maxHashFileBytes)
        return budgetOmitted();
    // The folder chain is checked before the file is opened (parent() ends with that check)
    // and again after it was read.
    const quint64 since = folders ? folders->checkedSince : CreativePinnedDirectory::now();
    Result<CreativePinnedDirectory::Ptr> folder = parent(item, folders, since);
    if (!folder.ok())
        return folder.error();
    // parent() returns the anchor unchecked for an item directly below the scope, so this check
    // makes up for that case.
    DOZI_TRY(folder.value()->validate(since));
    const QByteArray name = urlNameBytes(entry.url());
    Result<struct stat> status = folder.value()->metadata(name, false);
    if (!status.ok())
        return status.error();
    // The file must still be what the walk saw. An entry without a modification date is refused as
    // well, because a change since the walk could not be noticed.
    if (isDataless(*status) || identityText(*status) != entry.resourceIdentity() ||
        qint64(status->st_size) != entry.size || !entry.modifiedAt ||
        *entry.modifiedAt != Date::fromUnixTimespec(status->st_mtim.tv_sec, status->st_mtim.tv_nsec))
        return Error::changed(QStringLiteral("The file changed or became non-local before hashing."));
    Result<CreativeLocalFile::Ptr> file = CreativeLocalFile::open(name, folder.value(), *status, entry.url(), since);
    if (!file.ok())
        return file.error();
    const int fd = file.value()->descriptor();

    // A file without a fork, or on a file system without forks, counts as having a fork of length
    // 0. Any other failure ends the hash, as the digest would leave out content it could not read.
    const ResourceForks::Answer forkAnswer = ResourceForks::length(fd);
    qint64 forkLength = 0;
    if (forkAnswer.ok())
        forkLength = forkAnswer.value;
    else if (forkAnswer.error != ResourceForks::noFork && forkAnswer.error != ResourceForks::notSupported)
        return Error::posix(forkAnswer.error);
    // The whole file has to fit into what is left before a byte is read: with a limit of 100 and
    // 70 already hashed, a file of 40 is left out, while a later one of 30 still fits.
    if (forkLength < 0 || forkLength >= 4294967296LL || entry.size + forkLength > options.maxHashFileBytes ||
        entry.size + forkLength > options.maxHashBytes - budget.hashed)
        return Error::unavailable(QStringLiteral("Content hash omitted by byte budget."));
    const qint64 total = entry.size + forkLength;

    ScanObserver* observer = ScanObserver::current();
    if (observer)
        observer->opened(entry.url());
    ContentIdentityStream stream;
    stream.start(quint64(entry.size));
    // One block per thread, kept from file to file.
    thread_local QByteArray block(hashBlockBytes, Qt::Uninitialized);
    // Reads at a given offset, so the descriptor's own position plays no part. A read broken off
    // by a signal is started again.
    const auto readAt = [&](qint64 offset, qint64 wanted) {
        ssize_t n;
        do {
            n = ::pread(fd, block.data(), size_t(wanted), offset);
        } while (n < 0 && errno == EINTR);
        return n;
    };
    for (qint64 offset = 0; offset < entry.size;) {
        if (cancellation.isCancelled())
            return Error::cancelled();
        if (deadlineReached(budget))
            return Error::unavailable(QStringLiteral("Content hashing reached the time limit."));
        const qint64 wanted = std::min(entry.size - offset, hashBlockBytes);
        const ssize_t n = readAt(offset, wanted);
        // A short read is not continued. The size was compared just before, so fewer bytes than
        // asked for count as a change of the file.
        if (n != wanted)
            return Error::changed(QStringLiteral("The file changed during hashing."));
        stream.data(QByteArrayView(block.constData(), n));
        offset += n;
        // Counted block by block, so a file that fails halfway has still used up its share of the
        // byte budget.
        budget.hashed += n;
        if (observer)
            observer->blockHashed(entry.url(), offset);
    }
    // Exactly the measured size: content beyond it (a file that reports a wrong size) is a change.
    if (readAt(entry.size, 1) != 0)
        return Error::changed(QStringLiteral("The file changed during hashing."));

    // Called for a length of 0 too, when the loop below has nothing to feed.
    stream.startFork(quint64(forkLength));
    for (qint64 position = 0; position < forkLength;) {
        if (cancellation.isCancelled())
            return Error::cancelled();
        if (deadlineReached(budget))
            return Error::unavailable(QStringLiteral("Resource hashing reached the time limit."));
        const qint64 wanted = std::min(forkLength - position, hashBlockBytes);
        // The fork is read through the same block and under the same rules as the content:
        // cancellation and deadline are tested before each block, and a short answer is a change.
        const ResourceForks::Answer read = ResourceForks::read(fd, block.data(), size_t(wanted), position);
        if (!read.ok() || read.value != wanted)
            return Error::changed(QStringLiteral("The resource fork changed."));
        stream.fork(QByteArrayView(block.constData(), wanted));
        position += wanted;
        budget.hashed += wanted;
    }
    if (folders) {
        // The file is checked within its folder at once, while the chain of folders above waits
        // for settle(), which can check it once for many files. The instant is taken after the
        // reading, so that the later check covers it.
        DOZI_TRY(file.value()->validateInFolder());
        folders->defer(item, folder.value(), CreativePinnedDirectory::now());
    } else {
        DOZI_TRY(file.value()->validate());
    }
    // The stream can end without a digest, which is treated like a change of the file and not as
    // an empty answer.
    std::optional<QString> digest = stream.finish();
    if (!digest)
        return Error::changed(QStringLiteral("The file changed during hashing."));
    return Hash{*digest, total};
}

// Standardizes before it compares, so two spellings of one folder count once. The first one keeps
// its place in the order.
std::vector<QUrl> SmartReviewService::unique(const std::vector<QUrl>& urls)
{
    std::vector<QUrl> kept;
    QSet<QByteArray> paths;
    for (const QUrl& url : urls) {
        const QUrl standard = standardized(url);
        const QByteArray path = pathBytes(standard);
        if (paths.contains(path))
            continue;
        paths.insert(path);
        kept.push_back(standard);
    }
    return kept;
}

// Hard links share an identity, so two names of one file of 10 MB add 10 MB and not 20. The size
// of the first entry with an identity is the one that counts.
qint64 SmartReviewService::uniqueBytes(const std::vector<FileEntry>& entries)
{
    std::unordered_set<QString> seen;
    qint64 total = 0;
    for (const FileEntry& entry : entries) {
        if (seen.insert(entry.resourceIdentity()).second)
            total = saturatingAdd(total, entry.size);
    }
    return total;
}

bool SmartReviewService::screenRecording(const QString& name) { return ReviewNameLists::hasScreenRecordingName(name); }

// Judges the name alone: "org.example.App" passes and "notes.txt" does not. The count of parts is
// a cheap first test; "a..b.c" gets past it with three parts, but the pattern refuses the empty
// one.
bool SmartReviewService::bundleID(const QString& name)
{
    if (name.split(u'.', Qt::SkipEmptyParts).size() < 3)
        return false;
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9-]+(\\.[A-Za-z0-9-]+){2,}$"));
    return pattern.match(name).hasMatch();
}

// Makes the whole section unavailable and does not only add an issue. If a later root of the
// category can be walked, its pass sets the availability and summary again, while the issue stays.
void SmartReviewService::markIssue(Sections& sections, SmartReviewCategory category, const QUrl& url,
                                   const QString& message)
{
    const auto found = sections.find(category);
    if (found == sections.end())
        return;
    found->second.availability = SmartReviewAvailability::unavailable;
    found->second.summary = message;
    found->second.issues.push_back(ScanIssue{url, message});
}

// Largest first. Equal sizes are ordered by id, so their order does not hang on the order in which
// the walk met them.
void SmartReviewService::sortCandidates(std::vector<SmartReviewCandidate>& candidates)
{
    std::stable_sort(candidates.begin(), candidates.end(), [](const SmartReviewCandidate& a, const SmartReviewCandidate& b) {
        if (a.logicalBytes != b.logicalBytes)
            return a.logicalBytes > b.logicalBytes;
        return a.id() < b.id();
    });
}

void SmartReviewService::sortGroups(std::vector<DuplicateGroup>& groups)
{
    std::stable_sort(groups.begin(), groups.end(),
                     [](const DuplicateGroup& a, const DuplicateGroup& b) { return a.id() < b.id(); });
}


// ---- The scan -------------------------------------------------------------------------

namespace {

constexpr double screenRecordingAge = 15552000; // 180 days
constexpr double downloadAge = 7776000;         // 90 days
// Also 180 days.
constexpr double unusedApplicationAge = 15552000;
constexpr double cacheAge = 2592000; // 30 days

// Old by an age: at or before `now` minus the age.
bool oldBy(Date date, Date now, double age) { return date.sinceReference <= now.sinceReference - age; }

// A complete walk is checked even if the folder was empty. An incomplete one is partial if it gave
// at least one entry, and unavailable if it gave none.
SmartReviewAvailability walkRule(bool complete, size_t entries)
{
    if (complete)
        return SmartReviewAvailability::checked;
    return entries > 0 ? SmartReviewAvailability::partial : SmartReviewAvailability::unavailable;
}

// "a/b/c" gives "a", and a path without a slash is its own top level.
QString topLevelName(const QString& path)
{
    const qsizetype slash = path.indexOf(u'/');
    return slash < 0 ? path : path.left(slash);
}

// The name without its last extension.
QString baseName(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    // A dot at the very start is no extension: ".config" stays whole, while "a.b.plist" gives
    // "a.b".
    return dot > 0 ? name.left(dot) : name;
}

void append(std::vector<ScanIssue>& to, const std::vector<ScanIssue>& from) { to.insert(to.end(), from.begin(), from.end()); }

} // namespace

// What the passes of one scan hand to each other. `options` is a reference, so the state must not
// outlive the call to scan(). It is filled there by position, so a new field has to be fitted into
// that list in the same place.
struct SmartReviewService::ScanState {
    QUrl root;
    const SmartReviewOptions& options;
    Date now;
    CancellationFlag cancellation;
    Budget budget;
    Sections sections;
    std::vector<ScanIssue> issues;
    // Bundle identifier to the version texts of the inspected applications.
    std::map<QString, std::set<QString>> installedVersions;
    int inspectedApplications = 0;
    // True only if at least one application root was given and all of them were inspected without
    // a gap. leftoversPass() claims a real mismatch only then.
    bool applicationsChecked = false;
    // Read by several passes after the walk. duplicatesPass() and cachesPass() keep pointers to
    // its entries, so the list must not change while they run.
    Walk rootWalk;
    std::vector<DuplicateGroup> groups;

    // at() throws for a category without a section, so scan() has to create them before the first
    // pass.
    SmartReviewSection& section(SmartReviewCategory category) { return sections.at(category); }

    // Stores the scope with the identity of its pinned anchor, which tracked() compares later to
    // learn whether the same folder is still there. The group id starts out absent, and
    // duplicatesPass() fills it in.
    SmartReviewCandidate candidate(const Tracked& item, SmartReviewCategory category, qint64 bytes, bool complete,
                                   QString reason, SmartReviewProof proof) const
    {
        return SmartReviewCandidate{item.entry,
                                    category,
                                    bytes,
                                    complete,
                                    std::move(reason),
                                    proof,
                                    false,
                                    std::nullopt,
                                    item.scope,
                                    identityText(item.anchor->identity()),
                                    item.path};
    }
};

// An error means cancelled, true means that time is up, false means go on. Only the deadline is
// tested and not the entry count, because the passes ask while they work on entries that were
// already taken.
Result<bool> SmartReviewService::passEnds(ScanState& state) const
{
    if (state.cancellation.isCancelled())
        return Error::cancelled();
    if (!deadlineReached(state.budget))
        return false;
    state.budget.halted = true;
    return true;
}

// An error from a pass ends the scan without a result, while trouble with a single item is
// collected as an issue. `now` comes from the caller, so all ages in one scan are measured from
// the same instant.
Result<SmartReviewResult> SmartReviewService::scan(const QUrl& url, const SmartReviewOptions& options, Date now,
                                                   CancellationFlag cancellation) const
{
    if (cancellation.isCancelled())
        return Error::cancelled();
    const QUrl root = standardized(url);
    // No role is given, so the mail exemption cannot apply to the reviewed folder.
    DOZI_TRY(validateScope(root, std::nullopt));

    ScanState state{root, options, now, cancellation, makeBudget(options.maxEntries, options.maxDuration), {}, {}, {},
                    0, false, {}, {}};
    // Every category gets its section up front, so section() finds one whatever was requested, and
    // a category that no pass touches keeps this text.
    for (const SmartReviewCategory category : SmartReviewCategory::allCases())
        state.sections.emplace(category, SmartReviewSection{category, {}, SmartReviewAvailability::notRequested,
                                                            QStringLiteral("This category has not been requested."),
                                                            {}});
    // With no download-copy location known, the Mail card says what the category can review here.
    if (std::none_of(locations_.begin(), locations_.end(), [](const SmartReviewLocation& location) {
            return location.category == SmartReviewCategory::mailAttachmentCopies;
        }))
        state.section(SmartReviewCategory::mailAttachmentCopies).summary = noMailLocationsText;

    DOZI_TRY(applicationsPass(state));
    DOZI_TRY(rootWalkPass(state));
    DOZI_TRY(fileCategoriesPass(state));
    // Without this pass the duplicates section stays "not requested", which differs from a pass
    // that ran and found nothing.
    if (options.includeDuplicates)
        DOZI_TRY(duplicatesPass(state));
    DOZI_TRY(cachesPass(state));
    DOZI_TRY(mailPass(state));
    DOZI_TRY(leftoversPass(state));

    SmartReviewResult result;
    result.root = root;
    for (const SmartReviewCategory category : SmartReviewCategory::allCases()) {
        SmartReviewSection section = std::move(state.sections.at(category));
        // The budget may run out after a section was marked as checked, so this is settled at the
        // end. It lowers every checked section, even one whose own pass had finished before the
        // halt.
        if (state.budget.halted && section.availability == SmartReviewAvailability::checked)
            section.availability = SmartReviewAvailability::partial;
        sortCandidates(section.candidates);
        result.sections.push_back(std::move(section));
    }
    sortGroups(state.groups);
    result.duplicateGroups = std::move(state.groups);
    result.scannedCount = state.budget.visited;
    result.skippedCount = state.budget.skipped;
    result.hashedBytes = state.budget.hashed;
    result.truncated = state.budget.halted;
    result.issues = std::move(state.issues);
    return result;
}

// Records the identifiers and versions of the launchers it can read, and offers the user's own
// ones whose last use is old or unknown. `checked` can only fall on the way: once there is a gap,
// no later root restores it.
Status SmartReviewService::applicationsPass(ScanState& state) const
{
    const std::vector<QUrl> roots = unique(state.options.applicationRoots);
    SmartReviewSection& section = state.section(SmartReviewCategory::unusedApplications);
    bool checked = !roots.empty();
    const QString home = urlPath(home_);
    for (const QUrl& root : roots) {
        // A refused application root ends the scan with an error, whereas acceptedRoots() turns
        // refused cache, mail and leftover roots into issues.
        DOZI_TRY(validateScope(root, SmartReviewCategory(SmartReviewCategory::unusedApplications)));
        Result<Walk> walked = walk(root, state.options, state.budget, state.cancellation);
        if (!walked.ok())
            return walked.error();
        append(state.issues, walked->issues);
        append(section.issues, walked->issues);
        checked = checked && walked->complete;
        for (const Tracked& item : walked->entries) {
            const FileEntry& entry = item.entry;
            // Applications here are desktop entries: regular files named "*.desktop".
            if (ReviewNameLists::extension(urlName(entry.url())) != QLatin1String("desktop") || entry.isDirectory ||
                !item.eligibleMetadata())
                continue;
            Result<bool> ends = passEnds(state);
            if (!ends.ok())
                return ends.error();
            if (*ends) {
                // The break leaves only this root. The walk of the next one finds the deadline
                // passed and returns at once with an issue.
                checked = false;
                break;
            }
            Result<SmartReviewMetadataValues> values =
                SmartReviewMetadataReader::application(entry, item.anchor, item.pathBytes(), indexed_, state.cancellation);
            if (!values.ok()) {
                if (values.error().isCancelled())
                    return values.error();
                // One unreadable launcher does not stop the pass, but its application stays
                // unknown, so the locations no longer count as fully checked.
                const ScanIssue issue{entry.url(), values.error().text()};
                state.issues.push_back(issue);
                section.issues.push_back(issue);
                checked = false;
                continue;
            }
            const SmartReviewMetadataValues index = indexed_(entry.url());
            std::optional<Date> lastUsed = values->lastUsed;
            if (!values->bundleID) {
                // Without an identifier the application cannot be compared with leftovers later
                // on, which is a gap like an unreadable launcher.
                checked = false;
            } else {
                // The date from the lookup counts only if it speaks of the same identifier as the
                // launcher.
                if (index.bundleID && *index.bundleID == *values->bundleID)
                    lastUsed = index.lastUsed;
                // A set, since launchers in different folders may share an identifier with
                // different versions. An absent version still records the identifier.
                state.installedVersions[*values->bundleID].insert(values->version.value_or(QString()));
            }
            // Counting and recording come before the filter below: a system application has to be
            // known as installed in later passes although it is not offered.
            ++state.inspectedApplications;
            // Launchers of the system are inventory only: a candidate is the user's own.
            if (!atOrBelow(urlPath(entry.url()), home) || !entry.isWritable)
                continue;
            // A last use that is known and recent matches neither branch, so such a launcher gives
            // no candidate.
            if (lastUsed && oldBy(*lastUsed, state.now, unusedApplicationAge)) {
                const QString dateText = QLocale().toString(lastUsed->toDateTime().toLocalTime().date(),
                                                            QStringLiteral("MMM d, yyyy"));
                // The size is given as 0 and not complete, because the launcher's own few bytes
                // say nothing about the size of the application.
                section.candidates.push_back(state.candidate(
                    item, SmartReviewCategory::unusedApplications, 0, false,
                    QStringLiteral("The file index reports last use on %1, over six months ago. Usage indexing may be "
                                   "incomplete; this does not prove the app is unused. App contents were not measured.")
                        .arg(dateText),
                    SmartReviewProof::metadataMatch));
            } else if (!lastUsed) {
                section.candidates.push_back(state.candidate(
                    item, SmartReviewCategory::unusedApplications, 0, false,
                    QStringLiteral("Last-used metadata is unavailable. Dozi cannot infer six months of inactivity from "
                                   "modification or access dates. App contents were not measured."),
                    SmartReviewProof::unverified));
            }
        }
        // No launcher is ever held back by the walk: anything held back leaves the check partial.
        if (!walked->excludedPaths.isEmpty())
            checked = false;
    }
    state.applicationsChecked = checked;
    // With no roots chosen the section keeps the state and text that scan() gave it.
    if (!roots.empty()) {
        section.availability = checked ? SmartReviewAvailability::checked : SmartReviewAvailability::partial;
        section.summary = QStringLiteral("Checked ")
                          + countText(state.inspectedApplications, QStringLiteral("application launcher"),
                                      QStringLiteral("application launchers"))
                          + QStringLiteral(" in the selected locations. Usage requires actual indexed last-use "
                                           "metadata; system apps are inventory only.");
    }
    return {};
}

// Walks the reviewed folder once for the passes that follow and derives the availability of the
// file categories from how far the walk got. The candidates themselves are added by
// fileCategoriesPass().
Status SmartReviewService::rootWalkPass(ScanState& state) const
{
    Result<Walk> walked = walk(state.root, state.options, state.budget, state.cancellation);
    if (!walked.ok())
        return walked.error();
    state.rootWalk = std::move(walked).value();
    append(state.issues, state.rootWalk.issues);
    const SmartReviewAvailability rule = walkRule(state.rootWalk.complete, state.rootWalk.entries.size());
    for (const SmartReviewCategory category : {SmartReviewCategory::largeFiles, SmartReviewCategory::installedInstallers,
                                               SmartReviewCategory::oldScreenRecordings}) {
        SmartReviewSection& section = state.section(category);
        section.availability = rule;
        append(section.issues, state.rootWalk.issues);
    }
    SmartReviewSection& downloads = state.section(SmartReviewCategory::oldDownloads);
    if (state.options.downloads) {
        downloads.availability =
            state.rootWalk.complete ? SmartReviewAvailability::checked : SmartReviewAvailability::partial;
        downloads.summary = QStringLiteral("Files added over 90 days ago; missing added dates use an explicitly labelled "
                                           "modification-date clue. Incomplete or non-local downloads stay excluded.");
    } else {
        downloads.availability = SmartReviewAvailability::notRequested;
        downloads.summary = QStringLiteral("Enable Downloads review for the selected folder.");
    }
    return {};
}

// The tests do not exclude each other, so one file can be a candidate several times: an old, large
// disk image may appear under large files, installers and downloads at once.
Status SmartReviewService::fileCategoriesPass(ScanState& state) const
{
    for (const Tracked& item : state.rootWalk.entries) {
        const FileEntry& entry = item.entry;
        if (!item.eligibleMetadata() || entry.isDirectory || entry.isPackage)
            continue;
        Result<bool> ends = passEnds(state);
        if (!ends.ok())
            return ends.error();
        if (*ends)
            break;
        if (entry.size >= state.options.largeFileBytes)
            state.section(SmartReviewCategory::largeFiles)
                .candidates.push_back(state.candidate(
                    item, SmartReviewCategory::largeFiles, entry.size, true,
                    QStringLiteral("Logical file size is above the chosen threshold. Logical bytes do not guarantee "
                                   "equivalent reclaimed disk space."),
                    SmartReviewProof::metadataMatch));
        if (ReviewNameLists::installerExtensions().contains(ReviewNameLists::extension(urlName(entry.url())))) {
            const SmartReviewMetadataValues index = indexed_(entry.url());
            // The identifiers and versions were collected by applicationsPass(). Both have to
            // match exactly, so an installer for 2.1 does not match an installed 2.0.
            const auto installed = index.bundleID ? state.installedVersions.find(*index.bundleID)
                                                  : state.installedVersions.end();
            // The order of the tests matters, as `installed` may be end() and may be read only
            // after that is ruled out.
            const bool matched = index.bundleID && index.version && installed != state.installedVersions.end() &&
                                 installed->second.count(*index.version);
            state.section(SmartReviewCategory::installedInstallers)
                .candidates.push_back(
                    matched ? state.candidate(item, SmartReviewCategory::installedInstallers, entry.size, true,
                                              QStringLiteral("Indexed application identifier %1, version %2, matches an "
                                                             "inspected installed application. This is an indexed "
                                                             "metadata match, not a verification of every item inside "
                                                             "the installer. Keep it if you need an offline installer.")
                                                  .arg(*index.bundleID, *index.version),
                                              SmartReviewProof::metadataMatch)
                            : state.candidate(item, SmartReviewCategory::installedInstallers, entry.size, true,
                                              QStringLiteral("Installer or disk image found. Its payload’s bundle "
                                                             "identifier/version has not been verified against an "
                                                             "installed app. Filename resemblance is not installation "
                                                             "evidence."),
                                              SmartReviewProof::unverified));
        }
        // The added date is preferred, because a file can be much older than its arrival in the
        // folder. `added` remembers which date was used, so that the reason can say so. With
        // neither date the age tests below give no candidate.
        const std::optional<Date> dated = entry.addedAt ? entry.addedAt : entry.modifiedAt;
        const bool added = entry.addedAt.has_value();
        if (entry.kind == FileKind::video && screenRecording(entry.name) && dated &&
            oldBy(*dated, state.now, screenRecordingAge))
            state.section(SmartReviewCategory::oldScreenRecordings)
                .candidates.push_back(state.candidate(
                    item, SmartReviewCategory::oldScreenRecordings, entry.size, true,
                    QStringLiteral("Screen-recording name and %1 date are over six months old. The content and "
                                   "continued usefulness are not inferred.")
                        .arg(added ? QStringLiteral("added") : QStringLiteral("modification")),
                    SmartReviewProof::unverified));
        if (state.options.downloads && dated && oldBy(*dated, state.now, downloadAge))
            state.section(SmartReviewCategory::oldDownloads)
                .candidates.push_back(state.candidate(
                    item, SmartReviewCategory::oldDownloads, entry.size, true,
                    (added ? QStringLiteral("The added date shows")
                           : QStringLiteral("Added date unavailable; last-modified date suggests")) +
                        QStringLiteral(" more than 90 days. Age does not prove that a download is no longer needed."),
                    SmartReviewProof::unverified));
    }
    // Set after the loop, and so also when time ran out, as these sections would otherwise keep
    // the text for a category that was not requested.
    state.section(SmartReviewCategory::largeFiles).summary =
        QStringLiteral("Complete local regular files above %1; links and incomplete downloads excluded.")
            .arg(formattedByteCount(state.options.largeFileBytes));
    state.section(SmartReviewCategory::installedInstallers).summary =
        QStringLiteral("Installed-app claims require matching application identifier and version metadata. Unverified "
                       "payloads remain explicitly marked for review.");
    state.section(SmartReviewCategory::oldScreenRecordings).summary =
        QStringLiteral("Only names identifying screen recordings with dates over six months old; no recording content "
                       "is read for classification.");
    return {};
}

// Narrows the files down in steps: one entry per identity, then equal sizes, then equal digests.
// Files of different sizes cannot have the same content, so a size that occurs once is never read.
Status SmartReviewService::duplicatesPass(ScanState& state) const
{
    SmartReviewSection& section = state.section(SmartReviewCategory::duplicates);
    std::unordered_set<QString> identities;
    std::map<qint64, std::vector<const Tracked*>> buckets;
    for (const Tracked& item : state.rootWalk.entries) {
        if (!item.eligibleMetadata() || item.entry.isDirectory || item.entry.isPackage)
            continue;
        // Hard links are one file under several names and not copies. Only the first name met is
        // kept, as removing another would not free the content.
        if (identities.insert(item.entry.resourceIdentity()).second)
            buckets[item.entry.size].push_back(&item);
    }
    bool complete = state.rootWalk.complete;
    int groupCount = 0;
    // Every member is hashed first, in bucket order; the folder chains are then confirmed
    // together, so a folder shared by many hashed files is checked once for all of them.
    HashFolders folders;
    // Failed hashes are kept too, so that the second loop can report each of them as an issue.
    std::vector<std::vector<std::pair<const Tracked*, Result<Hash>>>> hashedBuckets;
    for (const auto& [size, bucket] : buckets) {
        if (bucket.size() < 2)
            continue;
        std::vector<std::pair<const Tracked*, Result<Hash>>>& hashedBucket = hashedBuckets.emplace_back();
        for (const Tracked* item : bucket) {
            Result<Hash> hashed = hash(*item, state.budget, state.options, state.cancellation, &folders);
            // Only a cancellation ends the pass. Any other failure stays with its file and lowers
            // the section to partial later.
            if (!hashed.ok() && hashed.error().isCancelled())
                return hashed.error();
            hashedBucket.emplace_back(item, std::move(hashed));
        }
    }
    for (auto& hashedBucket : hashedBuckets) {
        // Digests in first-seen order, each with the byte count of its first member.
        std::vector<QString> order;
        std::map<QString, std::pair<qint64, std::vector<const Tracked*>>> byDigest;
        for (auto& [item, hashed] : hashedBucket) {
            if (hashed.ok()) {
                // A digest counts only if the folder chain still held after the reading. A failed
                // check replaces the hash by its error, which the next test then reports.
                if (Status held = folders.confirm(*item); !held.ok())
                    hashed = held.error();
            }
            if (!hashed.ok()) {
                state.issues.push_back(ScanIssue{item->entry.url(), hashed.error().text()});
                complete = false;
                continue;
            }
            auto [found, inserted] = byDigest.try_emplace(hashed->digest, hashed->bytes, std::vector<const Tracked*>{});
            if (inserted)
                order.push_back(hashed->digest);
            found->second.second.push_back(item);
        }
        for (const QString& digest : order) {
            const auto& [bytes, members] = byDigest.at(digest);
            // A digest seen once belongs to a file that only shared its size. Of three files of 5
            // bytes with the digests x, y and x, the group holds the first and the third.
            if (members.size() < 2)
                continue;
            DuplicateGroup group{digest, bytes, {}};
            for (const Tracked* member : members)
                group.entries.push_back(member->entry);
            // Read before the group is moved away below. The candidates carry this id, and
            // validatedTrashEntries() finds them by it.
            const QString groupID = group.id();
            for (const Tracked* member : members) {
                SmartReviewCandidate candidate = state.candidate(
                    *member, SmartReviewCategory::duplicates, bytes, true,
                    QStringLiteral("SHA-256 contents match this group. Tags, dates and permissions can differ. "
                                   "Choose an explicit keeper before selecting copies."),
                    SmartReviewProof::contentMatch);
                candidate.duplicateGroupID = groupID;
                section.candidates.push_back(std::move(candidate));
            }
            state.groups.push_back(std::move(group));
            ++groupCount;
        }
    }
    section.availability = complete ? SmartReviewAvailability::checked : SmartReviewAvailability::partial;
    section.summary = countText(groupCount, QStringLiteral("verified content group"),
                                QStringLiteral("verified content groups")) +
                      QStringLiteral(". Hardlinks count once. A keeper is mandatory; no file is "
                                     "preselected. Hash/coverage limits leave other files unverified.");
    return {};
}

// A root has to equal a listed location of its category, as a folder below one is not enough, and
// it has to pass validateScope(). Each refusal marks the section and drops the root, so an empty
// answer means that the reasons have already been recorded.
std::vector<QUrl> SmartReviewService::acceptedRoots(ScanState& state, const std::vector<QUrl>& roots,
                                                    SmartReviewCategory category, const QString& outsideMessage) const
{
    std::vector<QUrl> accepted;
    for (const QUrl& root : unique(roots)) {
        const bool listed = std::any_of(locations_.begin(), locations_.end(), [&](const SmartReviewLocation& location) {
            return location.category == category && standardized(location.url) == root;
        });
        if (!listed) {
            markIssue(state.sections, category, root, outsideMessage);
            continue;
        }
        if (const Status scope = validateScope(root, category); !scope.ok()) {
            markIssue(state.sections, category, root, scope.error().text());
            continue;
        }
        accepted.push_back(root);
    }
    return accepted;
}

// An empty optional means that the root was refused and the section is already marked. Otherwise
// the walk comes back with its issues already added to the scan and to the section, so the caller
// must not add them again.
Result<std::optional<SmartReviewService::Walk>> SmartReviewService::walkAcceptedRoot(
    ScanState& state, const QUrl& root, SmartReviewCategory category, const QString& outsideMessage) const
{
    const std::vector<QUrl> accepted = acceptedRoots(state, {root}, category, outsideMessage);
    if (accepted.empty())
        return std::optional<Walk>();
    Result<Walk> walked = walk(accepted.front(), state.options, state.budget, state.cancellation);
    if (!walked.ok())
        return walked.error();
    append(state.issues, walked->issues);
    append(state.section(category).issues, walked->issues);
    return std::optional<Walk>(std::move(walked).value());
}

// Offers whole top-level items and not single files inside them. One member that is recent,
// undated, ineligible or a package rules out its entire tree, and so does an excluded path below
// it or an incomplete walk of the root.
Status SmartReviewService::cachesPass(ScanState& state) const
{
    SmartReviewSection& section = state.section(SmartReviewCategory::developerCaches);
    // Roots are taken one after another: a refused root marks the section, a later one sets it again.
    for (const QUrl& candidateRoot : unique(state.options.developerCacheRoots)) {
        const std::vector<QUrl> accepted =
            acceptedRoots(state, {candidateRoot}, SmartReviewCategory::developerCaches,
                          QStringLiteral("This path is outside the strict developer-cache allowlist."));
        if (accepted.empty())
            continue;
        const QUrl& root = accepted.front();
        // If the cache is the reviewed folder itself, the root walk serves here too. Its issues
        // are in the scan's list already, so they are added to the section only.
        const bool reused = root == state.root;
        Walk own;
        if (!reused) {
            Result<Walk> walked = walk(root, state.options, state.budget, state.cancellation);
            if (!walked.ok())
                return walked.error();
            own = std::move(walked).value();
        }
        // A reference, because `trees` keeps pointers to the entries, which must stay in place for
        // the rest of the round.
        const Walk& walked = reused ? state.rootWalk : own;
        append(section.issues, walked.issues);
        if (!reused)
            append(state.issues, walked.issues);
        section.availability = walked.complete ? SmartReviewAvailability::checked : SmartReviewAvailability::partial;

        // Trees by their top folder's bytes: two names that show alike are two trees.
        std::map<QByteArray, std::vector<const Tracked*>> trees;
        for (const Tracked& item : walked.entries) {
            const QByteArray path = item.pathBytes();
            const qsizetype slash = path.indexOf('/');
            // The top-level item belongs to its own tree: "a", "a/b" and "a/b/c" all go under "a".
            trees[slash < 0 ? path : path.left(slash)].push_back(&item);
        }
        std::set<QString> blocked;
        // Some excluded names, such as sockets, have no entry and so do not show in `trees`. Their
        // path blocks the tree instead.
        for (const QString& path : walked.excludedPaths)
            blocked.insert(topLevelName(path));
        for (const Tracked& item : walked.entries) {
            if (item.path.contains(u'/') || !item.eligibleMetadata())
                continue;
            Result<bool> ends = passEnds(state);
            if (!ends.ok())
                return ends.error();
            if (*ends)
                break;
            // The list holds at least the item itself, so the test below does not pass merely
            // because there was nothing to test.
            const std::vector<const Tracked*>& tree = trees[item.pathBytes()];
            const bool old = std::all_of(tree.begin(), tree.end(), [&](const Tracked* member) {
                // A member without a modification date counts as not old. The folders' own dates
                // are tested as well as those of the files.
                return member->eligibleMetadata() && !member->entry.isPackage && member->entry.modifiedAt &&
                       oldBy(*member->entry.modifiedAt, state.now, cacheAge);
            });
            if (!walked.complete || !old || blocked.count(item.path))
                continue;
            // Only files go into the size, and uniqueBytes() counts hard-linked ones once.
            std::vector<FileEntry> files;
            for (const Tracked* member : tree) {
                if (member->eligibleMetadata() && !member->entry.isDirectory && !member->entry.isPackage)
                    files.push_back(member->entry);
            }
            section.candidates.push_back(state.candidate(
                item, SmartReviewCategory::developerCaches, uniqueBytes(files), true,
                QStringLiteral("Inside an explicitly selected, allowlisted tool cache. Every inspected descendant is "
                               "local and older than 30 days, without packages, links, active-project paths or "
                               "incomplete downloads. Close the related tool; regeneration or downloading may take "
                               "time."),
                SmartReviewProof::regenerableCache));
        }
        section.summary = QStringLiteral("Only fully inspected, old trees within the named cache allowlist are offered. "
                                         "Dependencies such as node_modules are excluded. Nothing is labelled "
                                         "universally safe.");
    }
    return {};
}

// Each eligible file in an accepted location becomes a candidate, whatever its age or size. The
// proof stays unverified, since nothing here looks for the original message.
Status SmartReviewService::mailPass(ScanState& state) const
{
    SmartReviewSection& section = state.section(SmartReviewCategory::mailAttachmentCopies);
    for (const QUrl& candidateRoot : unique(state.options.mailDownloadRoots)) {
        Result<std::optional<Walk>> found = walkAcceptedRoot(
            state, candidateRoot, SmartReviewCategory::mailAttachmentCopies,
            QStringLiteral("Only a listed mail download-copy location is reviewed; no mail program’s data is read."));
        if (!found.ok())
            return found.error();
        if (!*found)
            continue;
        // Points into `found`, which lives until the end of this round.
        const Walk* walked = &**found;
        for (const Tracked& item : walked->entries) {
            if (!item.eligibleMetadata() || item.entry.isDirectory || item.entry.isPackage)
                continue;
            section.candidates.push_back(state.candidate(
                item, SmartReviewCategory::mailAttachmentCopies, item.entry.size, true,
                QStringLiteral("A local file in a mail download-copy location. Whether its original message/attachment "
                               "is still available is unverified; open your mail program and confirm before removing "
                               "this copy."),
                SmartReviewProof::unverified));
        }
        section.availability = walkRule(walked->complete, walked->entries.size());
        section.summary = QStringLiteral("Explicit access to download copies only. No mail program’s store or message "
                                         "database is read, so original-attachment availability is never assumed.");
    }
    return {};
}

// Looks for an application identifier on top-level items, in the content of a property list first
// and in the name second. Items that belong to an inspected application are passed over, and the
// rest become candidates.
Status SmartReviewService::leftoversPass(ScanState& state) const
{
    SmartReviewSection& section = state.section(SmartReviewCategory::appLeftovers);
    for (const QUrl& candidateRoot : unique(state.options.leftoverRoots)) {
        Result<std::optional<Walk>> found =
            walkAcceptedRoot(state, candidateRoot, SmartReviewCategory::appLeftovers,
                             QStringLiteral("Choose one of the listed app-data review locations explicitly."));
        if (!found.ok())
            return found.error();
        if (!*found)
            continue;
        const Walk* walked = &**found;
        for (const Tracked& item : walked->entries) {
            const FileEntry& entry = item.entry;
            if (item.path.contains(u'/') || !item.eligibleMetadata() || entry.isPackage)
                continue;
            Result<bool> ends = passEnds(state);
            if (!ends.ok())
                return ends.error();
            if (*ends)
                break;
            const QString fullName = urlName(entry.url());
            // The last part is cut off whether or not it is a real extension:
            // "org.example.App.plist" gives "org.example.App", but a folder
            // "org.example.suite.App" gives "org.example.suite". The `owned` test below therefore
            // looks at the full name.
            const QString name = baseName(fullName);
            std::optional<QString> identifier;
            bool fromPlist = false;
            if (!entry.isDirectory && ReviewNameLists::extension(fullName) == QLatin1String("plist")) {
                Result<SmartReviewMetadataReader::Dictionary> values =
                    SmartReviewMetadataReader::plist(entry, item.anchor, item.pathBytes(), state.cancellation);
                // A property list that cannot be read is no reason to stop. The name is tried
                // instead, and the candidate then stays unverified.
                if (!values.ok() && values.error().isCancelled())
                    return values.error();
                if (values.ok()) {
                    const auto found = values->find(QStringLiteral("CFBundleIdentifier"));
                    if (found != values->end()) {
                        identifier = found->second;
                        fromPlist = true;
                    }
                }
            }
            // The identifier written in the file goes before the one read from its name.
            if (!identifier && bundleID(name))
                identifier = name;
            if (!identifier)
                continue;
            if (state.installedVersions.count(*identifier))
                continue;
            // An item named after an installed application (its saved state, a folder named by the
            // whole id) belongs to it, whatever the extension rule made of the name.
            const bool owned = std::any_of(state.installedVersions.begin(), state.installedVersions.end(),
                                           [&](const auto& installed) {
                                               // The dot keeps "org.example.Apple" from passing as
                                               // a part of "org.example.App".
                                               return fullName == installed.first ||
                                                      fullName.startsWith(installed.first + QLatin1Char('.'));
                                           });
            if (owned)
                continue;
            // Both halves are needed. A name is only a hint, and a gap in the application
            // locations could hide the very application that owns the item.
            const bool proven = fromPlist && state.applicationsChecked;
            // The content of a folder is not measured, so its size is given as 0 and not complete.
            section.candidates.push_back(state.candidate(
                item, SmartReviewCategory::appLeftovers, entry.isDirectory ? 0 : entry.size, !entry.isDirectory,
                proven ? QStringLiteral("The plist explicitly identifies %1, with no matching application identifier in the "
                                        "fully checked application locations. An app can still exist elsewhere; this "
                                        "is a scoped mismatch, not proof that its data is disposable.")
                             .arg(*identifier)
                       : QStringLiteral("The name suggests application identifier %1, but ownership or installed-app coverage "
                                        "is incomplete. A filename alone does not confirm a deleted application.")
                             .arg(*identifier),
                proven ? SmartReviewProof::metadataMatch : SmartReviewProof::unverified));
        }
        // A full walk of the folder is not enough, because the comparison is only as good as the
        // list of installed applications.
        section.availability = walked->complete && state.applicationsChecked ? SmartReviewAvailability::checked
                                                                             : SmartReviewAvailability::partial;
        section.summary = QStringLiteral("App-data candidates remain unchecked. Missing apps in selected locations do "
                                         "not establish global deletion; names alone remain unverified.");
    }
    return {};
}

// ---- Trash validation ---------------------------------------------------------------------

Result<std::vector<FileEntry>> SmartReviewService::validatedTrashEntries(
    const SmartReviewResult& result, const std::set<QString>& selectedIDs,
    const std::map<QString, QString>& duplicateKeepers, CancellationFlag cancellation) const
{
    // One failed check refuses the whole selection, so the caller does not get a list that was
    // checked only in part.
    if (cancellation.isCancelled())
        return Error::cancelled();
    // A copy that lives until the end of the call; `selected` and duplicateCandidate() point into
    // it.
    const std::vector<SmartReviewCandidate> candidates = result.candidates();
    std::vector<const SmartReviewCandidate*> selected;
    for (const SmartReviewCandidate& candidate : candidates) {
        if (selectedIDs.count(candidate.id()))
            selected.push_back(&candidate);
    }
    // An id with no candidate makes the counts differ: three ids with two matches mean that the
    // selection belongs to another result.
    if (selected.size() != selectedIDs.size())
        return Error::changed(QStringLiteral("The review selection changed. Scan again."));

    std::unordered_set<QString> selectedEntryIDs;
    // Folders by their bytes: a folder whose name only shows like another's covers nothing of it.
    QList<QByteArray> selectedFolders;
    for (const SmartReviewCandidate* candidate : selected) {
        selectedEntryIDs.insert(candidate->entry.id());
        if (candidate->entry.isDirectory && !candidate->entry.isSymbolicLink)
            selectedFolders << pathBytes(standardized(candidate->entry.url()));
    }
    // A file also counts as selected when a folder above it is: choosing "/c/tool" covers
    // "/c/tool/x". This way a duplicate inside a chosen folder needs a keeper too.
    const auto covered = [&](const FileEntry& entry) {
        if (selectedEntryIDs.count(entry.id()))
            return true;
        const QByteArray path = pathBytes(entry.url());
        return std::any_of(selectedFolders.begin(), selectedFolders.end(),
                           [&](const QByteArray& folder) { return atOrBelow(path, folder); });
    };
    // One allowance of 100000 entries and 30 seconds for the hashes and walks of this call. When
    // it runs out, the check under way fails, and nothing is returned as merely unverified.
    Budget budget = makeBudget(100000, 30);
    // Only the last two numbers matter to hash(): 2 GiB in total and 256 MiB per file. The zeros
    // for entries and time have no effect, as those limits are taken from `budget`.
    const SmartReviewOptions hashing(false, false, {}, {}, {}, {}, {}, 1, 0, 0, 2147483648LL, 268435456LL);
    const SmartReviewOptions walking(false, false, {}, {}, {}, {}, {}, 1, 0, 0, 0, 0);
    // The group id is compared as well, because the same file can also be a candidate of other
    // categories, where it carries none.
    const auto duplicateCandidate = [&](const QString& entryID, const QString& groupID) -> const SmartReviewCandidate* {
        for (const SmartReviewCandidate& candidate : candidates) {
            if (candidate.entry.id() == entryID && candidate.duplicateGroupID == groupID)
                return &candidate;
        }
        return nullptr;
    };
    // tracked() first shows that the item is still the reviewed one, then hash() reads it. No
    // HashFolders is passed, so the folder check is finished before the digest comes back.
    const auto digestOf = [&](const SmartReviewCandidate& candidate) -> Result<QString> {
        Result<Tracked> found = tracked(candidate);
        if (!found.ok())
            return found.error();
        Result<Hash> hashed = hash(*found, budget, hashing, cancellation);
        if (!hashed.ok())
            return hashed.error();
        return hashed->digest;
    };

    // Each group that the selection touches must keep one member. Its keeper and its covered
    // members are hashed again; members that are not selected are not read.
    for (const DuplicateGroup& group : result.duplicateGroups) {
        if (std::none_of(group.entries.begin(), group.entries.end(), covered))
            continue;
        const QString groupID = group.id();
        const Error noKeeper = Error::invalid(QStringLiteral("Choose one keeper in every selected duplicate group. A "
                                                             "keeper or its containing folder cannot be selected "
                                                             "through another category."));
        const auto keeperID = duplicateKeepers.find(groupID);
        if (keeperID == duplicateKeepers.end())
            return noKeeper;
        const auto keeper = std::find_if(group.entries.begin(), group.entries.end(),
                                         [&](const FileEntry& entry) { return entry.id() == keeperID->second; });
        // A keeper inside a selected folder would go to the trash with that folder, so it is
        // refused like one that was selected itself.
        if (keeper == group.entries.end() || covered(*keeper))
            return noKeeper;
        const SmartReviewCandidate* keeperCandidate = duplicateCandidate(keeperID->second, groupID);
        if (!keeperCandidate)
            return noKeeper;
        Result<QString> keeperDigest = digestOf(*keeperCandidate);
        if (!keeperDigest.ok())
            return keeperDigest.error();
        // The keeper and the copies are each compared with the digest stored in the group, which
        // also makes them equal to one another.
        if (*keeperDigest != group.digest)
            return Error::changed(QStringLiteral("The duplicate keeper changed. Scan again."));
        for (const FileEntry& entry : group.entries) {
            if (!covered(entry))
                continue;
            const SmartReviewCandidate* member = duplicateCandidate(entry.id(), groupID);
            if (!member)
                return Error::changed(QStringLiteral("The duplicate review changed."));
            Result<QString> digest = digestOf(*member);
            if (!digest.ok())
                return digest.error();
            if (*digest != group.digest)
                return Error::changed(QStringLiteral("A selected duplicate changed. Scan again."));
        }
    }

    std::vector<FileEntry> entries;
    std::unordered_set<QString> returned;
    // Comes after the hashing, which can take long, so each item is looked up once more close to
    // the moment the list is handed back.
    for (const SmartReviewCandidate* candidate : selected) {
        if (cancellation.isCancelled())
            return Error::cancelled();
        Result<Tracked> found = tracked(*candidate);
        if (!found.ok())
            return found.error();
        const FileEntry& current = found->entry;
        // tracked() has compared identity, date and size. The eligibility is tested here in
        // addition, as an item can meanwhile have stopped being a complete local one.
        if (current.id() != candidate->entry.id() || current.size != candidate->entry.size ||
            current.modifiedAt != candidate->entry.modifiedAt || !found->eligibleMetadata())
            return Error::changed(candidate->entry.name + QStringLiteral(" changed since scanning. Scan again."));
        if (candidate->category == SmartReviewCategory::developerCaches) {
            // The age is measured from the present and not from the time of the scan. Only cache
            // candidates were offered because a whole tree was old, so only they go through this
            // part.
            const Date now = clock_->wallNow();
            const auto old = [&](const FileEntry& entry) {
                return entry.modifiedAt && oldBy(*entry.modifiedAt, now, cacheAge);
            };
            if (!old(current))
                return Error::changed(QStringLiteral("The cache item is now recent or unverified."));
            if (!current.isDirectory) {
                if (!found->eligibleMetadata() || current.isPackage)
                    return Error::changed(QStringLiteral("The cache item is no longer a complete local file."));
            } else {
                // A file deep inside can change without touching the date of the top folder, so
                // the tree is walked again with the item as its root. An incomplete walk or an
                // excluded path refuses the item just as a recent file does.
                Result<Walk> walked = walk(candidate->entry.url(), walking, budget, cancellation);
                if (!walked.ok())
                    return walked.error();
                const bool clean =
                    walked->complete && walked->excludedPaths.isEmpty() &&
                    std::all_of(walked->entries.begin(), walked->entries.end(), [&](const Tracked& item) {
                        return item.eligibleMetadata() && !item.entry.isPackage && old(item.entry);
                    });
                if (!clean)
                    return Error::changed(QStringLiteral("This cache now includes recent or unverified data. Scan again."));
            }
        }
        // A file selected in several categories is checked for each of them but returned once, at
        // the place of its first candidate.
        if (returned.insert(current.id()).second)
            entries.push_back(current);
    }
    return entries;
}

} // namespace dozi
