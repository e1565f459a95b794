#include "space/SpaceReviewService.h"

#include "common/ByteCount.h"
#include "common/CountText.h"
#include "common/FileUrl.h"
#include "common/ResolvedPath.h"
#include "listing/ChildEntryReader.h"
#include "listing/ChildFacts.h"
#include "listing/DirectoryService.h"
#include "listing/FolderWalk.h"
#include "listing/NameSort.h"
#include "platform/FileFlags.h"
#include "platform/FileIdentity.h"
#include "platform/PseudoFileSystems.h"
#include "platform/ReviewScopeProfile.h"
#include "platform/UniqueFd.h"
#include "space/ExtensionSet.h"
#include "space/ReviewNameLists.h"
#include "space/ScanObserver.h"


#include <algorithm>
#include <array>
#include <limits>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <set>
#include <unordered_set>
#include <utility>
#include <vector>

namespace dozi {

namespace {

constexpr double secondsPerDay = 86400;

QString nfc(const QString& text) { return text.normalized(QString::NormalizationForm_C); }

QString days(int count) { return countText(count, QStringLiteral("day"), QStringLiteral("days")); }

bool atOrBelow(const QString& path, const QString& folder)
{
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

QString deviceOf(const QString& identity) { return identity.left(identity.indexOf(u':')); }

QString deviceOf(const FileEntry& entry) { return deviceOf(entry.resourceIdentity()); }

bool unusable(const FileEntry& entry)
{
    return entry.isSymbolicLink || entry.isPackage || entry.availability != FileAvailability::local ||
           entry.isDownloading;
}

// An entry the listing found but could not read: named in an issue by a fresh read's error,
// so the scan says what it left out. An entry that reads now was passed over as it was listed.
std::optional<ScanIssue> unreadable(const FileEntry& entry)
{
    if (entry.availability != FileAvailability::unavailable)
        return std::nullopt;
    Result<FileEntry> again = DirectoryService::entry(entry.url());
    if (again.ok())
        return std::nullopt;
    return ScanIssue{entry.url(), again.error().text()};
}

bool incompleteDownload(const ExtensionSet::Key& extension)
{
    static const ExtensionSet extensions(ReviewNameLists::incompleteDownloadExtensions());
    return extensions.contains(extension);
}

bool incompleteDownload(QStringView extension) { return incompleteDownload(ExtensionSet::Key(extension)); }

bool installer(const ExtensionSet::Key& extension)
{
    static const ExtensionSet extensions(ReviewNameLists::installerExtensions());
    return extensions.contains(extension);
}

bool incompleteDownload(const FileEntry& entry) { return incompleteDownload(ReviewNameLists::extension(entry.name)); }

Date cutoffFor(Date now, int days) { return Date{now.sinceReference - double(days) * secondsPerDay}; }

Error scopeRefusal()
{
    return Error::invalid(QStringLiteral("Choose a specific folder such as Downloads or a listed cache. Space Review "
                                         "does not scan an entire disk, home folder, or private mail or app data."));
}

// The files already counted, by their hard-link identity: the inode numbers of each device in
// one open table, which is much cheaper per file than a node per identity text; an identity
// of any other form is kept as text.
class SeenFiles {
public:
    // False when the file was counted before.
    bool insert(const FileEntry& entry)
    {
        const QString& identity = entry.resourceIdentity();
        quint64 device = 0;
        quint64 inode = 0;
        if (!parsed(identity, device, inode))
            return texts_.insert(identity).second;
        return insert(device, inode);
    }

    bool insert(quint64 device, quint64 inode)
    {
        for (auto& [known, inodes] : devices_) {
            if (known == device)
                return inodes.insert(inode);
        }
        devices_.emplace_back(device, Inodes());
        return devices_.back().second.insert(inode);
    }

private:
    // The inode numbers as a set of 64-bit words, each the numbers of one run of 64: files
    // made together mostly have numbers close together, so they share words and the table
    // stays small and in cache.
    class Inodes {
    public:
        bool insert(quint64 inode)
        {
            const quint64 run = inode >> 6;
            const quint64 bit = quint64(1) << (inode & 63);
            if ((count_ + 1) * 2 > slots_.size())
                grow();
            Slot& slot = find(slots_, run);
            if (slot.bits & bit)
                return false;
            if (!slot.bits) {
                slot.run = run;
                ++count_;
            }
            slot.bits |= bit;
            return true;
        }

    private:
        // A slot whose bits are 0 is free.
        struct Slot {
            quint64 run = 0;
            quint64 bits = 0;
        };

        // The slot that holds `run`, or the free one where it goes.
        static Slot& find(std::vector<Slot>& slots, quint64 run)
        {
            const std::size_t mask = slots.size() - 1;
            const quint64 mixed = run * 0x9E3779B97F4A7C15ULL;
            for (std::size_t place = std::size_t(mixed ^ (mixed >> 32)) & mask;; place = (place + 1) & mask) {
                if (!slots[place].bits || slots[place].run == run)
                    return slots[place];
            }
        }

        void grow()
        {
            std::vector<Slot> larger(std::max<std::size_t>(256, slots_.size() * 2));
            for (const Slot& slot : slots_) {
                if (slot.bits)
                    find(larger, slot.run) = slot;
            }
            slots_.swap(larger);
        }

        std::vector<Slot> slots_;
        std::size_t count_ = 0;
    };

    // "device:inode", both decimal, as identityText writes it.
    static bool parsed(const QString& identity, quint64& device, quint64& inode)
    {
        quint64* field = &device;
        int digits = 0;
        for (const QChar c : identity) {
            if (c == u':' && field == &device && digits > 0) {
                field = &inode;
                digits = 0;
            } else if (c >= u'0' && c <= u'9' && digits < 19) {
                *field = *field * 10 + quint64(c.unicode() - u'0');
                ++digits;
            } else {
                return false;
            }
        }
        return field == &inode && digits > 0;
    }

    std::vector<std::pair<quint64, Inodes>> devices_;
    std::unordered_set<QString> texts_;
};

// The listings a walk used whose paths are not checked yet, and what each added. The checks
// are made together, after the reads: a check covers every listing read before it began, so
// folders that share a way down are checked once for all of them.
class UncheckedListings {
public:
    // Checked together once this many are waiting, or as many as the deepest of them lies below
    // the top: a check goes down from the top once per batch, so the batches of a deep chain
    // grow with it and its checks stay linear in its folders. Few enough that the folders just
    // taken are still among those the process keeps open (CreativePinnedDirectory::openLimit):
    // a check of thousands at the end opened most of them again.
    static constexpr std::size_t batch = 64;

    void add(const FolderOutline& outline, std::size_t candidatesBefore, std::size_t candidatesAfter)
    {
        waiting_.push_back(Listing{outline.directory(), outline.readAt(), outline.place(), candidatesBefore,
                                   candidatesAfter, std::nullopt, outline.hasSubfolders()});
        deepest_ = std::max(deepest_, std::size_t(outline.place()->depth()));
    }

    // A listing found wrong as it was taken: named with the others, unless a folder above it
    // is named already.
    void refuse(const FolderOutline& outline, const Error& error)
    {
        waiting_.push_back(Listing{outline.directory(), outline.readAt(), outline.place(), 0, 0, error, false});
    }

    bool full() const { return waiting_.size() >= std::max(batch, deepest_); }

    // Checks every waiting listing; one whose path no longer leads to its folder becomes an
    // issue (the highest such folder alone: what is below it is part of it), and what it added
    // is taken back.
    void check(SpaceReviewResult& result)
    {
        std::vector<bool> dropped;
        for (const Listing& listing : waiting_) {
            const Status valid =
                listing.failure ? Status(*listing.failure)
                                : listing.folder->validate(listing.readAt, listing.hasSubfolders);
            if (valid.ok())
                continue;
            failed_.insert(listing.folder);
            if (!listing.folder->parent() || !failed_.contains(listing.folder->parent())) {
                result.issues.push_back(ScanIssue{listing.place->url(), valid.error().text()});
                ++result.skippedCount;
            }
            dropped.resize(result.candidates.size(), false);
            for (std::size_t i = listing.firstCandidate; i < listing.endCandidate; ++i)
                dropped[i] = true;
        }
        waiting_.clear();
        deepest_ = 0;
        if (dropped.empty())
            return;
        std::size_t kept = 0;
        for (std::size_t i = 0; i < result.candidates.size(); ++i) {
            if (!dropped[i])
                result.candidates[kept++] = std::move(result.candidates[i]);
        }
        result.candidates.erase(result.candidates.begin() + qsizetype(kept), result.candidates.end());
    }

private:
    struct Listing {
        CreativePinnedDirectory::Ptr folder;
        quint64 readAt;
        // The folder's URL is made only for an issue.
        FolderPlace::Ptr place;
        std::size_t firstCandidate;
        std::size_t endCandidate;
        std::optional<Error> failure;
        // Whether folders below it are checked after it: it is kept open for them.
        bool hasSubfolders;
    };
    std::vector<Listing> waiting_;
    std::size_t deepest_ = 0;
    std::set<CreativePinnedDirectory::Ptr> failed_;
};

void noteListing(const QUrl& folder)
{
    if (ScanObserver* observer = ScanObserver::current())
        observer->listing(folder);
}

// A file's name as the walk's checks read it: its bytes, its lower-cased extension (as
// ReviewNameLists::extension gives it) and its text. A walk reads a great many names, and most
// need no text at all: the extension of a name of plain ASCII is made in room of its own, and
// the text only where a check needs it.
class FileName {
public:
    // `text` is the name's text where it was made already, else null.
    FileName(QByteArrayView bytes, QString text) : bytes_(bytes), text_(std::move(text)) {}
    FileName(const FileName&) = delete;
    FileName& operator=(const FileName&) = delete;

    QByteArrayView bytes() const { return bytes_; }

    const QString& text()
    {
        if (text_.isNull())
            text_ = nameText(bytes_);
        return text_;
    }

    // Made once, for every list of extensions the name is checked against.
    const ExtensionSet::Key& extension()
    {
        if (!extension_) {
            extension_ = ExtensionSet::Key::ofName(bytes_);
            if (!extension_) {
                extensionText_ = ReviewNameLists::extension(text());
                extension_.emplace(QStringView(extensionText_));
            }
        }
        return *extension_;
    }

    // Whether the name may begin as a screen recording's does: every such name begins with
    // "s", and only "S" and "s" lower-case to it.
    bool mayNameScreenRecording() const
    {
        return !bytes_.isEmpty() && (bytes_.front() == 's' || bytes_.front() == 'S' || uchar(bytes_.front()) >= 0x80);
    }

private:
    QByteArrayView bytes_;
    QString text_;
    std::optional<ExtensionSet::Key> extension_;
    QString extensionText_;
};

// Whether a subfolder is left out by its name alone: a partial download, or a folder the walk
// never enters. A plain ASCII name is compared as it is, with no text made of it.
bool leftOutByName(FileName& name)
{
    if (incompleteDownload(name.extension()))
        return true;
    const QStringList& never = ReviewNameLists::neverEnteredFolders();
    const QByteArrayView bytes = name.bytes();
    if (!isAscii(bytes))
        return never.contains(name.text());
    const QLatin1StringView ascii(bytes);
    return std::any_of(never.cbegin(), never.cend(), [ascii](const QString& folder) { return folder == ascii; });
}

// What classifying a file needs of it.
struct FileFacts {
    FileName& name;
    qint64 size;
    // Made a date only where downloads are judged.
    const struct statx_timestamp& modifiedAt;
};

struct Offer {
    SpaceReviewCategory category;
    QString reason;
};

std::optional<Offer> classify(const FileFacts& file, const SpaceReviewOptions& options, Date cutoff)
{
    if (installer(file.name.extension()))
        return Offer{SpaceReviewCategory::installers,
                     QStringLiteral("Installer or disk image. Verify that you no longer need it; "
                                    "installed-app status has not been inferred.")};
    // The name first: few names qualify, and the kind costs more to tell.
    if (file.name.mayNameScreenRecording() && ReviewNameLists::hasScreenRecordingName(file.name.text())
        && FileKind::classify(QStringView(file.name.text()), false, false) == FileKind::video)
        return Offer{SpaceReviewCategory::screenRecordings,
                     QStringLiteral("Name identifies a screen recording. Review the recording before "
                                    "deciding whether to keep it.")};
    if (options.treatAsDownloads
        && Date::fromUnixTimespec(file.modifiedAt.tv_sec, file.modifiedAt.tv_nsec) < cutoff)
        return Offer{SpaceReviewCategory::oldDownloads,
                     QStringLiteral("Last modified more than %1 ago. This does not establish whether you still use it.")
                         .arg(days(options.olderThanDays))};
    if (file.size >= options.largeFileBytes)
        return Offer{SpaceReviewCategory::largeFiles,
                     QStringLiteral("Logical size exceeds %1. Review ownership and backups before "
                                    "removing it.")
                         .arg(formattedByteCount(options.largeFileBytes))};
    return std::nullopt;
}

constexpr int lookupFlags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT;

// Whether the subfolder `name` of the folder open as `descriptor` is on a device other than
// `folderDevice` and that file system is one of the kernel's pseudo file systems.
// The subtrees never listed are named within this many levels below "/": deeper, a folder lies
// in one only if the folder above it does, and a walk enters none of those.
constexpr int excludedSubtreeLevels = 4;

// How many names a folder's path has below "/".
int levelsOf(const QUrl& folder) { return int(urlPath(folder).split(u'/', Qt::SkipEmptyParts).size()); }

// Which items of a walk the active project roots can hold. Below a scan root that no project root
// holds, an item deeper than every root is neither a root nor inside one (the walk entered no root
// on its way down), so its URL need not be made to ask: a deep tree stays linear.
struct ProjectRootReach {
    bool any = false;
    bool everywhere = false;
    int deepest = 0;

    bool reaches(int levels) const { return any && (everywhere || levels <= deepest); }
};

bool pseudoMount(int descriptor, QByteArrayView name, quint64 device, quint64 folderDevice)
{
    if (device == folderDevice)
        return false;
    UniqueFd mounted(
        ::openat(descriptor, name.toByteArray().constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    return !mounted || PseudoFileSystems::descriptorOnPseudoFileSystem(mounted.get());
}

// `item` with the birth time of the child `name` of the folder open as `descriptor`, where the
// listing did not ask for it: looked up again, and kept only if the name still shows that file.
struct statx withBirthTime(int descriptor, const QByteArray& name, struct statx item)
{
    if (item.stx_mask & STATX_BTIME)
        return item;
    struct statx born;
    if (::statx(descriptor, name.constData(), lookupFlags, STATX_INO | STATX_BTIME, &born) == 0
        && (born.stx_mask & STATX_BTIME) && born.stx_ino == item.stx_ino) {
        item.stx_btime = born.stx_btime;
        item.stx_mask |= STATX_BTIME;
    }
    return item;
}

// Puts children in the name order of a complete listing, then by the names as plain text.
// Fills in each child's text.
template <typename Child>
void sortByName(std::vector<Child>& children)
{
    std::vector<QString> texts;
    texts.reserve(children.size());
    for (Child& child : children) {
        child.text = nameText(child.name);
        texts.push_back(child.text);
    }
    std::vector<Child> sorted;
    sorted.reserve(children.size());
    for (const std::size_t index : NameSort::orderOfNames(texts))
        sorted.push_back(std::move(children[index]));
    children = std::move(sorted);
}

} // namespace

SpaceReviewService::SpaceReviewService(const QUrl& home) : home_(standardized(home)) {}

std::vector<DeveloperCacheLocation> SpaceReviewService::developerCacheLocations(const QUrl& home)
{
    const QUrl base = standardized(home);
    const auto at = [&](const char* relative) {
        return fileUrlFromBytes(pathBytes(base) + '/' + relative);
    };
    return {
        {QStringLiteral("Xcode Derived Data"), at("Library/Developer/Xcode/DerivedData")},
        {QStringLiteral("npm download cache"), at(".npm/_cacache")},
        {QStringLiteral("pip download cache"), at(".cache/pip")},
        {QStringLiteral("Yarn download cache"), at(".cache/yarn")},
        {QStringLiteral("CocoaPods download cache"), at(".cache/CocoaPods")},
    };
}

Status SpaceReviewService::validateScope(const QUrl& root) const
{
    const QString path = nfc(urlPath(root));
    const QString home = nfc(urlPath(home_));
    const QString library = home + QStringLiteral("/Library");
    for (const QString& exact : {QStringLiteral("/"), QStringLiteral("/Users"), QStringLiteral("/Volumes"),
                                 QStringLiteral("/System"), QStringLiteral("/Library"), QStringLiteral("/private"),
                                 home, library}) {
        if (path == exact)
            return scopeRefusal();
    }
    for (const char* store : {"/Mail", "/Messages", "/Containers", "/Group Containers"}) {
        if (atOrBelow(path, library + QLatin1String(store)))
            return scopeRefusal();
    }
    if (ReviewScopeProfile::refused(root, home_))
        return scopeRefusal();
    const QUrl resolved = standardized(fileUrlFromBytes(resolvedPath(pathBytes(root))));
    if (nfc(urlPath(resolved)) != path)
        return Error::invalid(QStringLiteral("Choose the physical folder instead of a symbolic-link path."));
    return {};
}

bool SpaceReviewService::excludedProject(const QUrl& url, const SpaceReviewOptions& options)
{
    if (options.activeProjectRoots.empty())
        return false;
    const QString path = nfc(urlPath(url));
    for (const QUrl& root : options.activeProjectRoots) {
        if (atOrBelow(path, nfc(urlPath(standardized(root)))))
            return true;
    }
    return false;
}

Result<SpaceReviewResult> SpaceReviewService::scan(const QUrl& url, const SpaceReviewOptions& options, Date now,
                                                   CancellationFlag cancellation) const
{
    if (cancellation.isCancelled())
        return Error::cancelled();
    const QUrl root = standardized(url);
    DOZI_TRY(validateScope(root));
    Result<FileEntry> rootEntry = DirectoryService::entry(root);
    if (!rootEntry.ok())
        return rootEntry.error();
    if (!rootEntry->isDirectory || rootEntry->isPackage || rootEntry->isSymbolicLink ||
        rootEntry->availability != FileAvailability::local)
        return Error::invalid(QStringLiteral("Choose a readable local folder to review."));

    if (options.includeKnownDeveloperCaches) {
        for (const DeveloperCacheLocation& location : developerCacheLocations(home_)) {
            if (standardized(location.url) == root)
                return scanCache(location, *rootEntry, options, now, cancellation);
        }
        return Error::invalid(QStringLiteral("Choose one of the listed developer cache folders explicitly. Project "
                                             "dependencies are never labelled as disposable caches."));
    }
    return generalWalk(root, options, now, cancellation);
}

Result<SpaceReviewResult> SpaceReviewService::generalWalk(const QUrl& root, const SpaceReviewOptions& options,
                                                          Date now, const CancellationFlag& cancellation) const
{
    SpaceReviewResult result;
    result.root = root;
    const Date cutoff = cutoffFor(now, options.olderThanDays);
    // Children are read by name and looked up through their folder by the listing, on the
    // pool's threads, as it reads them ahead; only an offered file is made into an entry. The walk lists ahead the folders the loop below
    // enters (on the same device: a mount inside is judged when it is taken).
    const int rootLevels = levelsOf(root);
    ProjectRootReach projects;
    projects.any = !options.activeProjectRoots.empty();
    projects.everywhere = excludedProject(root, options);
    for (const QUrl& project : options.activeProjectRoots)
        projects.deepest = std::max(projects.deepest, levelsOf(standardized(project)));
    const auto levelsBelow = [rootLevels](const FolderOutline& folder) {
        return folder.place() ? rootLevels + folder.place()->depth() + 1 : std::numeric_limits<int>::min();
    };
    FolderWalk walk(
        root, false, FolderOutline::NameFilter(), FolderOutline::EntryTypes::ignored,
        FolderWalk::DescendNamed([options, projects, levelsBelow](QByteArrayView name, const ChildFacts* facts,
                                                                  const FolderOutline& parent) {
            FileName named(name, QString());
            if (leftOutByName(named)
                || (projects.reaches(levelsBelow(parent))
                    && excludedProject(childUrlFromBytes(parent.url(), name.toByteArray()), options)))
                return false;
            return FolderWalk::folderOnParentsDevice(name, facts, parent);
        }),
        FolderWalk::Confirmation::byCaller, FolderOutline::Facts::kept);
    SeenFiles seen;
    UncheckedListings unchecked;
    // A folder's children as the loop takes them; kept from folder to folder, with their room.
    struct Child {
        QByteArrayView name;
        FolderOutline::Kind kind;
        const ChildFacts* facts;
        QString text;
    };
    std::vector<std::pair<QByteArrayView, const ChildFacts*>> subfolders;
    std::vector<Child> children;

    while (!walk.atEnd()) {
        if (cancellation.isCancelled())
            return Error::cancelled();
        const FolderPlace::Ptr folder = walk.nextPlace();
        if (ScanObserver* observer = ScanObserver::current())
            observer->listing(folder->url());
        Result<FolderOutline> listed = walk.next(cancellation);
        // A listing read ahead may have finished before the cancellation.
        if (cancellation.isCancelled())
            return Error::cancelled();
        // The folder's own name is checked with the rest of its path, after the reads: all it
        // added is taken back there if it moved, so it is not looked up twice.
        Result<CreativePinnedDirectory::Descriptor> held = heldListingDescriptor(listed, false);
        if (!held.ok()) {
            if (held.error().isCancelled())
                return Error::cancelled();
            if (listed.ok()) {
                unchecked.refuse(*listed, held.error());
            } else {
                result.issues.push_back(ScanIssue{folder->url(), held.error().text()});
                ++result.skippedCount;
            }
            continue;
        }
        FolderOutline& outline = *listed;
        const int descriptor = held->get();
        const quint64 folderDevice = quint64(outline.directory()->identity().st_dev);
        const std::size_t candidatesBefore = result.candidates.size();
        const auto finish = [&] {
            unchecked.add(outline, candidatesBefore, result.candidates.size());
            unchecked.check(result);
            return sorted(std::move(result));
        };
        // A child the listing could not read is named by the error a fresh look gives; one
        // that reads now was passed over as it was listed.
        const auto unreadable = [&](const QByteArray& name) {
            struct statx item;
            if (::statx(descriptor, name.constData(), lookupFlags, STATX_TYPE, &item) != 0) {
                const QUrl child = childUrlFromBytes(outline.url(), name);
                result.issues.push_back(ScanIssue{child, Error::posix(errno, urlPath(child)).text()});
            }
            ++result.skippedCount;
        };

        // What the listing found of a child; looked up here only where it kept nothing.
        const auto factsOf = [&](QByteArrayView name, const ChildFacts* kept) -> std::optional<ChildFacts> {
            if (kept)
                return *kept;
            struct statx item;
            if (::statx(descriptor, name.toByteArray().constData(), lookupFlags, STATX_BASIC_STATS | STATX_BTIME,
                        &item) != 0)
                return std::nullopt;
            return ChildFacts(item);
        };

        // The subfolders first, in name order, as a complete listing has them.
        subfolders.clear();
        subfolders.reserve(outline.subfolderCount());
        outline.forEachSubfolderWithFacts(
            [&](QByteArrayView name, const ChildFacts* facts) { subfolders.emplace_back(name, facts); });
        const bool nearTop = rootLevels + outline.place()->depth() < excludedSubtreeLevels;
        for (const auto& [view, kept] : subfolders) {
            if (cancellation.isCancelled())
                return Error::cancelled();
            const std::optional<ChildFacts> facts = factsOf(view, kept);
            if (!facts && errno == ENOENT)
                continue; // gone since its name was read
            if (++result.scannedCount > options.maximumEntries) {
                result.truncated = true;
                return finish();
            }
            if (!facts) {
                unreadable(view.toByteArray());
                continue;
            }
            FileName name(view, QString());
            if (!S_ISDIR(facts->mode()) || facts->isDataless() || leftOutByName(name)
                || (projects.reaches(levelsBelow(outline))
                    && excludedProject(childUrlFromBytes(outline.url(), view.toByteArray()), options))
                || (nearTop
                    && PseudoFileSystems::neverListed(childUrlFromBytes(outline.url(), view.toByteArray()), false))
                || pseudoMount(descriptor, view, facts->device(), folderDevice)) {
                ++result.skippedCount;
            } else {
                walk.enter(view, outline);
            }
        }

        // Then the other children. Their order shows only where the entry limit may be met in
        // this folder, where a file may be counted under another of its names (a hard link),
        // or where one is named in an issue: then they are taken in name order, as a complete
        // listing has them; otherwise as the listing kept them.
        children.clear();
        children.reserve(outline.unreadCount());
        bool inNameOrder = qint64(result.scannedCount) + qint64(outline.unreadCount()) > options.maximumEntries
            || outline.unreadCount(FolderOutline::Kind::unreadable) > 0;
        outline.forEachUnreadWithFacts([&](QByteArrayView name, FolderOutline::Kind kind, const ChildFacts* facts) {
            children.push_back(Child{name, kind, facts, QString()});
            if (kind == FolderOutline::Kind::item && (!facts || facts->linkCount() > 1))
                inNameOrder = true;
        });
        if (inNameOrder)
            sortByName(children);
        std::optional<ChildEntryReader> reader;
        // Made once for the folder: a new one for each child is cleared whole.
        std::optional<ChildFacts> lookedUp;
        for (Child& child : children) {
            if (cancellation.isCancelled())
                return Error::cancelled();
            const bool isItem = child.kind == FolderOutline::Kind::item;
            lookedUp.reset();
            if (isItem && !child.facts)
                lookedUp = factsOf(child.name, nullptr);
            const ChildFacts* const facts = child.facts ? child.facts : lookedUp ? &*lookedUp : nullptr;
            if (isItem && !facts && errno == ENOENT)
                continue; // gone since its name was read
            if (++result.scannedCount > options.maximumEntries) {
                result.truncated = true;
                return finish();
            }
            if (child.kind == FolderOutline::Kind::link) {
                ++result.skippedCount;
                continue;
            }
            if (!facts) {
                unreadable(child.name.toByteArray());
                continue;
            }
            FileName name(child.name, std::move(child.text));
            // Only a file with more than one name can be met again, so only those are remembered.
            if (S_ISLNK(facts->mode()) || S_ISDIR(facts->mode()) || facts->isDataless()
                || incompleteDownload(name.extension())
                || (projects.reaches(levelsBelow(outline))
                    && excludedProject(childUrlFromBytes(outline.url(), child.name.toByteArray()), options))
                || (facts->linkCount() > 1 && !seen.insert(facts->device(), facts->inode()))) {
                ++result.skippedCount;
                continue;
            }
            const FileFacts file{name, facts->size(), facts->modifiedAt()};
            std::optional<Offer> offer = classify(file, options, cutoff);
            if (!offer)
                continue;
            if (!reader)
                reader.emplace(outline.place()->pathBytes());
            const QByteArray childName = child.name.toByteArray();
            FileEntry entry = reader->read(descriptor, childName, withBirthTime(descriptor, childName, facts->item()));
            const qint64 size = entry.size;
            result.candidates.push_back(
                SpaceReviewCandidate{std::move(entry), offer->category, std::move(offer->reason), size});
        }
        unchecked.add(outline, candidatesBefore, result.candidates.size());
        if (unchecked.full())
            unchecked.check(result);
        walk.release(std::move(outline));
    }
    unchecked.check(result);
    return sorted(std::move(result));
}

Result<SpaceReviewResult> SpaceReviewService::scanCache(const DeveloperCacheLocation& location,
                                                        const FileEntry& rootEntry, const SpaceReviewOptions& options,
                                                        Date now, const CancellationFlag& cancellation) const
{
    SpaceReviewResult result;
    result.root = location.url;
    const Date cutoff = cutoffFor(now, options.olderThanDays);
    noteListing(location.url);
    Result<std::vector<FileEntry>> listed = list(location.url, true, cancellation);
    if (!listed.ok())
        return listed.error().isCancelled() ? Error::cancelled() : listed.error();

    for (const FileEntry& entry : listed.value()) {
        if (cancellation.isCancelled())
            return Error::cancelled();
        if (unusable(entry) || incompleteDownload(entry) || excludedProject(entry.url(), options) ||
            !entry.modifiedAt || !(*entry.modifiedAt < cutoff)) {
            if (std::optional<ScanIssue> issue = unreadable(entry))
                result.issues.push_back(std::move(*issue));
            ++result.skippedCount;
            continue;
        }
        Result<Measurement> measured = measure(entry, location.url, deviceOf(rootEntry), options, cutoff,
                                               options.maximumEntries - result.scannedCount, cancellation);
        if (!measured.ok())
            return measured.error();
        result.scannedCount += measured->count;
        result.skippedCount += measured->skipped;
        const bool clean = measured->skipped == 0 && measured->issues.empty();
        result.issues.insert(result.issues.end(), measured->issues.begin(), measured->issues.end());
        if (measured->truncated) {
            result.truncated = true;
            return sorted(std::move(result));
        }
        // A tree that was not measured fully and cleanly is never labelled as a cache.
        if (!clean)
            continue;
        result.candidates.push_back(SpaceReviewCandidate{
            entry, SpaceReviewCategory::developerCaches,
            QStringLiteral("Inside the explicitly chosen %1 folder; last modified over %2 ago. Close the related "
                           "tools and check this exact path before removal. Rebuilding or downloading it may take "
                           "time.")
                .arg(location.name, days(options.olderThanDays)),
            measured->bytes});
    }
    return sorted(std::move(result));
}

Result<SpaceReviewService::Measurement> SpaceReviewService::measure(const FileEntry& item, const QUrl& root,
                                                                    const QString& rootDevice,
                                                                    const SpaceReviewOptions& options, Date cutoff,
                                                                    int maximumEntries,
                                                                    const CancellationFlag& cancellation) const
{
    Measurement measurement;
    const QString rootPath = nfc(urlPath(root));
    // Each entry with the device of the folder it was listed in.
    std::vector<std::pair<FileEntry, QString>> stack{{item, rootDevice}};
    SeenFiles seen;

    while (!stack.empty()) {
        auto [entry, parentDevice] = std::move(stack.back());
        stack.pop_back();
        if (cancellation.isCancelled())
            return Error::cancelled();
        if (++measurement.count > maximumEntries) {
            measurement.truncated = true;
            return measurement;
        }
        const bool eligible = atOrBelow(nfc(urlPath(standardized(entry.url()))), rootPath) && !unusable(entry) &&
                              !incompleteDownload(entry) && !excludedProject(entry.url(), options) &&
                              entry.modifiedAt && *entry.modifiedAt < cutoff &&
                              !ReviewNameLists::neverMeasuredNames().contains(entry.name);
        if (!eligible) {
            if (std::optional<ScanIssue> issue = unreadable(entry))
                measurement.issues.push_back(std::move(*issue));
            ++measurement.skipped;
            continue;
        }
        if (!entry.isDirectory) {
            if (seen.insert(entry))
                measurement.bytes = saturatingAdd(measurement.bytes, entry.size);
            continue;
        }
        QString device = deviceOf(entry);
        if (PseudoFileSystems::neverListed(entry.url(), device != parentDevice)) {
            ++measurement.skipped;
            continue;
        }
        noteListing(entry.url());
        Result<std::vector<FileEntry>> listed = list(entry.url(), true, cancellation);
        if (!listed.ok()) {
            if (listed.error().isCancelled() || cancellation.isCancelled())
                return Error::cancelled();
            measurement.issues.push_back(ScanIssue{entry.url(), listed.error().text()});
            continue;
        }
        for (FileEntry& child : listed.value())
            stack.emplace_back(std::move(child), device);
    }
    return measurement;
}

Result<std::vector<FileEntry>> SpaceReviewService::list(const QUrl& folder, bool showHidden,
                                                        const CancellationFlag& cancellation) const
{
    return directory_.entries(folder, showHidden, cancellation);
}

SpaceReviewResult SpaceReviewService::sorted(SpaceReviewResult result)
{
    std::stable_sort(result.candidates.begin(), result.candidates.end(),
                     [](const SpaceReviewCandidate& a, const SpaceReviewCandidate& b) {
                         if (a.logicalBytes != b.logicalBytes)
                             return a.logicalBytes > b.logicalBytes;
                         return urlPath(a.entry.url()) < urlPath(b.entry.url());
                     });
    return result;
}

} // namespace dozi
