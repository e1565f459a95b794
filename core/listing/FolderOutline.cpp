#include "listing/FolderOutline.h"

#include "common/FileUrl.h"
#include "listing/ChildEntryReader.h"
#include "listing/CreativeDirectoryCursor.h"
#include "listing/DirectoryService.h"
#include "common/ListingWorkers.h"
#include "common/ThreadHeap.h"
#include "listing/NameSort.h"
#include "platform/FileFlags.h"
#include "platform/MountTable.h"
#include "platform/WriteAccess.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <algorithm>
#include <sys/stat.h>

namespace dozi {

namespace {

constexpr int lookupFlags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT;
constexpr unsigned entryMask = STATX_BASIC_STATS | STATX_BTIME;
constexpr unsigned keptFactsMask = STATX_BASIC_STATS;

// The name as text, in `text` (reused from child to child: no allocation for ASCII names).
void decode(QByteArrayView name, QString& text)
{
    if (!isAscii(name)) {
        text = displayPath(name.toByteArray());
        return;
    }
    text.resize(name.size());
    QChar* out = text.data();
    for (const char c : name)
        *out++ = QLatin1Char(c);
}

// Pins the child folder `name` of `parent` as the listing's first step would pin the folder
// at its URL: what the name shows must be a local physical folder, and the pinned folder that
// very object. The chain above is not re-checked here: the listing's last step checks the
// whole chain, the parent's included.
Result<CreativePinnedDirectory::Ptr> pinChild(const FolderPlace& place, const CreativePinnedDirectory::Ptr& parent,
                                              const QByteArray& name)
{
    Result<CreativePinnedDirectory::Ptr> pinned = parent->openChild(name);
    if (pinned.ok()) {
        // A mount made after the folder above was read is not in its outline: the folder
        // itself tells (where the kernel says; a device of its own would not, as a btrfs
        // subvolume has one).
        if ((*pinned)->isMountRoot() == true)
            return Error::unsupported(FolderOutline::otherMountText());
        return pinned;
    }
    // Why it could not be pinned, in the listing's words.
    Result<CreativePinnedDirectory::Descriptor> above = parent->descriptor();
    if (!above.ok())
        return above.error();
    struct statx folder;
    if (::statx(above->get(), name.constData(), lookupFlags, STATX_TYPE | STATX_MODE, &folder) != 0)
        return lastPosixError(urlPath(place.url()));
    if (!S_ISDIR(folder.stx_mode))
        return Error::fileRead(Error::fileReadUnsupportedScheme, DirectoryService::physicalFolderText());
    if (isDataless(folder))
        return Error::unavailable(DirectoryService::folderUnavailableText());
    return pinned.error();
}

// A child to be looked up after the names are read: its name's place among the names kept
// for lookups.
struct Lookup {
    qsizetype offset;
    qsizetype length;
    bool wanted;
};

// What looking a child up gave.
struct Looked {
    enum Outcome { vanished, hidden, read, kept, subfolder, cancelled };
    Outcome outcome = vanished;
    FolderOutline::Kind kind = FolderOutline::Kind::item;
    std::optional<FileEntry> entry;
    // For a child kept by name, when its facts are kept.
    std::optional<ChildFacts> facts;

    // As made, for the next child: cheaper than making another, which is cleared whole.
    void clear()
    {
        outcome = vanished;
        kind = FolderOutline::Kind::item;
        entry.reset();
        facts.reset();
    }
};

} // namespace

quint32 FolderOutline::keepFacts(const std::optional<ChildFacts>& facts)
{
    if (!facts)
        return noFacts;
    // Room for a folder of some size at once, as for the names.
    if (facts_.empty())
        facts_.reserve(32);
    facts_.push_back(*facts);
    return quint32(facts_.size() - 1);
}

void FolderOutline::keepUnread(QByteArrayView name, Kind kind, const std::optional<ChildFacts>& facts)
{
    // Room for a folder of some size at once, rather than grown from one child.
    constexpr std::size_t firstRoom = 32;
    if (unread_.empty()) {
        unread_.reserve(firstRoom);
        unreadNames_.reserve(firstRoom * 16);
    }
    unread_.push_back(Unread{quint32(unreadNames_.size()), keepFacts(facts), quint16(name.size()), kind});
    unreadNames_.append(name.data(), size_t(name.size()));
    ++unreadCounts_[std::size_t(kind)];
}

void FolderOutline::keepSubfolder(QByteArrayView name, const std::optional<ChildFacts>& facts)
{
    // Room for a few at once, rather than grown from one.
    if (subfolders_.empty()) {
        subfolders_.reserve(8);
        subfolderNames_.reserve(8 * 16);
    }
    subfolders_.push_back(Unread{quint32(subfolderNames_.size()), keepFacts(facts), quint16(name.size()), Kind::item});
    subfolderNames_.append(name.data(), size_t(name.size()));
}

QString FolderOutline::otherMountText()
{
    return QStringLiteral("This folder leads into another file system, so it was left out.");
}

bool FolderOutline::isMountPoint(QByteArrayView name) const
{
    if (!mounts_.names || !mounts_.names->mayBe(name))
        return false;
    if (!mountPoints_)
        mountPoints_ = MountTable::mountPointsIn(*mounts_.mounts, pathBytes(url()));
    return std::find(mountPoints_->begin(), mountPoints_->end(), name) != mountPoints_->end();
}

void FolderOutline::sortSubfolders()
{
    if (subfolders_.size() < 2)
        return;
    // Siblings: the name order, then the names as plain text, as for the paths of a listing.
    std::vector<QString> texts;
    texts.reserve(subfolders_.size());
    for (const Unread& folder : subfolders_) {
        const QByteArrayView name(subfolderNames_.data() + folder.offset, folder.length);
        texts.push_back(nameText(name));
    }
    const std::vector<std::size_t> order = NameSort::orderOfNames(texts);
    std::vector<Unread> sorted;
    sorted.reserve(order.size());
    for (const std::size_t index : order)
        sorted.push_back(subfolders_[index]);
    subfolders_ = std::move(sorted);
}

const QUrl& FolderOutline::url() const
{
    if (!url_)
        url_ = place_->url();
    return *url_;
}

Result<FolderOutline> FolderOutline::read(const QUrl& url, const CreativePinnedDirectory::Ptr& parent,
                                          const QByteArray& name, bool showHidden,
                                          const CancellationFlag& cancellation, const NameFilter& wanted,
                                          EntryTypes types, Check check)
{
    if (cancellation.isCancelled())
        return Error::cancelled();
    const FolderPlace::Ptr place = FolderPlace::at(url);
    Result<CreativePinnedDirectory::Ptr> pinned =
        parent ? pinChild(*place, parent, name) : DirectoryService::pinFolder(url);
    if (!pinned.ok())
        return pinned.error();
    return list(place, std::move(pinned).value(), parent != nullptr, showHidden, cancellation, wanted, types, check,
                Subfolders::outlined, Facts::dropped, nullptr);
}

Result<FolderOutline> FolderOutline::read(const FolderPlace::Ptr& place, const CreativePinnedDirectory::Ptr& parent,
                                          bool showHidden, const CancellationFlag& cancellation,
                                          const NameFilter& wanted, EntryTypes types, Check check,
                                          Subfolders subfolders, Facts facts, const WalkFacts* walk)
{
    if (cancellation.isCancelled())
        return Error::cancelled();
    // A folder placed by name is found by that name, one placed by its URL by its path's last.
    Result<CreativePinnedDirectory::Ptr> pinned =
        !parent ? DirectoryService::pinFolder(place->url())
        : place->parent() ? pinChild(*place, parent, place->name())
                          : pinChild(*place, parent, urlNameBytes(place->url()));
    if (!pinned.ok())
        return pinned.error();
    return list(place, std::move(pinned).value(), parent != nullptr, showHidden, cancellation, wanted, types, check,
                subfolders, facts, walk);
}

Result<FolderOutline> FolderOutline::readPinned(const QUrl& url, CreativePinnedDirectory::Ptr directory,
                                                bool showHidden, const CancellationFlag& cancellation,
                                                const NameFilter& wanted, EntryTypes types, Check check)
{
    return readPinned(FolderPlace::at(url), std::move(directory), showHidden, cancellation, wanted, types, check,
                      Subfolders::outlined, Facts::dropped);
}

Result<FolderOutline> FolderOutline::readPinned(const FolderPlace::Ptr& place, CreativePinnedDirectory::Ptr directory,
                                                bool showHidden, const CancellationFlag& cancellation,
                                                const NameFilter& wanted, EntryTypes types, Check check,
                                                Subfolders subfolders, Facts facts, const WalkFacts* walk)
{
    if (cancellation.isCancelled())
        return Error::cancelled();
    return list(place, std::move(directory), false, showHidden, cancellation, wanted, types, check, subfolders,
                facts, walk);
}

Result<FolderOutline> FolderOutline::list(const FolderPlace::Ptr& place, CreativePinnedDirectory::Ptr directory,
                                          bool throughParent, bool showHidden, const CancellationFlag& cancellation,
                                          const NameFilter& wanted, EntryTypes types, Check check,
                                          Subfolders subfolders, Facts facts, const WalkFacts* walk)
{
    ThreadHeap::preferLargePages();
    FolderOutline outline;
    outline.place_ = place;
    outline.directory_ = std::move(directory);
    Result<std::unique_ptr<CreativeDirectoryCursor>> made =
        CreativeDirectoryCursor::create(outline.directory_, QStringLiteral("."), cancellation);
    if (!made.ok())
        return made.error();
    const std::unique_ptr<CreativeDirectoryCursor> cursor = std::move(made).value();
    // Held open for the whole listing.
    Result<CreativePinnedDirectory::Descriptor> held = outline.directory_->descriptor();
    if (!held.ok())
        return held.error();
    const int descriptor = held->get();
    const bool byName = subfolders == Subfolders::byName;
    const bool factsKept = facts == Facts::kept;
    // The children's URLs share the folder's, made once here, unless no child needs one. A
    // folder pinned by name that does not top a mount is on the mount of the one above, and so,
    // in a walk, on the walk's root mount: its write access is the root's.
    const WriteAccess* const sharedAccess =
        walk && throughParent && outline.directory_->isMountRoot() == false ? walk->rootAccess.get() : nullptr;
    std::optional<ChildEntryReader> readerMade;
    const auto makeReader = [&] {
        if (!readerMade) {
            readerMade.emplace(outline.url());
            readerMade->shareWriteAccess(sharedAccess);
        }
    };
    if (!byName)
        makeReader();

    // Names first. A reported type settles a child the caller does not want; anything else is
    // looked up afterwards, on the listing's threads (in a walk that reads no types, the first
    // ones as their names are read). Whether the folder may be searched is
    // settled by looking up one such child: where it may not, no child can be read and each
    // one is looked up (and listed as unreadable) as the complete listing would.
    bool typesReported = types == EntryTypes::reported;
    // Where the folder's modes settle it, no child is looked up to find out.
    bool searchable = sharedAccess && sharedAccess->surelySearchable(outline.directory_->identity());
    std::vector<Lookup> lookups;
    // The names of the children to look up, each ended by a NUL, in one block rather than one
    // allocation per child; not added to once the lookups begin.
    std::string lookupNames;
    const auto lookUpLater = [&](QByteArrayView name, bool isWanted) {
        // Room for a folder of a walk's usual size at once, rather than grown by steps.
        if (lookups.empty()) {
            lookups.reserve(64);
            lookupNames.reserve(2048);
        }
        lookups.push_back(Lookup{qsizetype(lookupNames.size()), name.size(), isWanted});
        lookupNames.append(name.data(), size_t(name.size())).push_back('\0');
    };
    // Looks the child `name` (NUL-terminated) up into `result`. Runs on the listing's threads
    // at once: the reader a lookup needs is made before lookups begin.
    const auto lookUpChild = [&](const QByteArray& name, bool wanted, Looked& result) {
        const ChildEntryReader* const reader = readerMade ? &*readerMade : nullptr;
        if (cancellation.isCancelled()) {
            result.outcome = Looked::cancelled;
            return;
        }
        struct statx item;
        if (::statx(descriptor, name.constData(), lookupFlags, factsKept && !wanted ? keptFactsMask : entryMask,
                    &item) != 0) {
            // A child that vanished since its name was read is left out.
            if (errno == ENOENT)
                return;
            if (wanted) {
                result.entry.emplace(DirectoryService::unreadablePlaceholder(reader->childUrl(name),
                                                                            displayPath(name)));
                result.outcome = Looked::read;
            } else {
                result.kind = Kind::unreadable;
                result.outcome = Looked::kept;
            }
            return;
        }
        if (!showHidden && hasHiddenFlag(item)) {
            result.outcome = Looked::hidden;
            return;
        }
        if (wanted) {
            result.entry.emplace(reader->read(descriptor, name, item));
            result.outcome = Looked::read;
        } else if (S_ISDIR(item.stx_mode) && byName) {
            result.outcome = Looked::subfolder;
            if (factsKept)
                result.facts.emplace(item);
        } else if (S_ISDIR(item.stx_mode)) {
            result.entry.emplace(DirectoryService::outlineEntry(reader->childUrl(name),
                                                                displayPath(name), true, false));
            result.outcome = Looked::read;
        } else {
            // Linux has no cloud placeholders: an item kept by name is always local.
            result.kind = S_ISLNK(item.stx_mode) ? Kind::link : Kind::item;
            result.outcome = Looked::kept;
            if (factsKept)
                result.facts.emplace(item);
        }
    };
    // Keeps what looking the child `name` up gave; false where the listing was cancelled.
    const auto keepLooked = [&](Looked& result, QByteArrayView name) {
        switch (result.outcome) {
        case Looked::cancelled:
            return false;
        case Looked::vanished:
            ++outline.vanished_;
            break;
        case Looked::hidden:
            break;
        case Looked::read:
            outline.entries_.push_back(std::move(*result.entry));
            break;
        case Looked::kept:
            outline.keepUnread(name, result.kind, result.facts);
            break;
        case Looked::subfolder:
            outline.keepSubfolder(name, result.facts);
            break;
        }
        return true;
    };
    // A subfolder read through its parent belongs to a walk, which lists several folders side
    // by side already: a small one's lookups stay on this thread rather than wake helpers.
    // Where every child is looked up, the first ones are looked up as their names are read,
    // with nothing kept in between; a larger folder's others are shared out after.
    constexpr std::size_t largestUnsharedWalkFolder = 256;
    const bool lookUpAsRead = throughParent && !typesReported;
    std::size_t lookedUpAsRead = 0;
    Looked lookedAsRead;
    // Reused from folder to folder on this thread: no allocation for each.
    thread_local QString text;
    outline.mounts_ = walk ? walk->mounts : MountTable::currentWithNames();
    for (;;) {
        Result<std::optional<CreativeDirectoryCursor::Child>> next = cursor->nextChild();
        if (!next.ok())
            return next.error();
        if (!next.value())
            break;
        const QByteArrayView childName = next.value()->name;
        if (!showHidden && childName.startsWith('.'))
            continue;
        // The name as text, made only where it is needed.
        bool decoded = false;
        const auto childText = [&]() -> const QString& {
            if (!decoded)
                decode(childName, text);
            decoded = true;
            return text;
        };
        const bool isWanted = wanted && wanted(childText());
        if (outline.isMountPoint(childName)) {
            // Read from its name, never looked up nor entered: it leads into another file
            // system, which may not answer. One not wanted is kept by name, never as a
            // subfolder to walk into.
            if (!isWanted) {
                outline.keepUnread(childName, Kind::item);
                continue;
            }
            makeReader();
            outline.entries_.push_back(DirectoryService::mountPointEntry(
                readerMade->childUrl(childName.toByteArray()), childText(), next.value()->type != DT_REG));
            continue;
        }
        const unsigned char type = typesReported ? next.value()->type : static_cast<unsigned char>(DT_UNKNOWN);
        if (!isWanted && type != DT_UNKNOWN && !searchable) {
            const QByteArray bytes = childName.toByteArray();
            struct statx probe;
            if (::statx(descriptor, bytes.constData(), lookupFlags, STATX_TYPE, &probe) == 0) {
                searchable = true;
            } else if (errno != ENOENT) {
                typesReported = false;
                lookUpLater(childName, false);
                continue;
            } else {
                ++outline.vanished_; // it vanished since its name was read
                continue;
            }
        }
        if (isWanted || type == DT_UNKNOWN) {
            if (isWanted)
                makeReader();
            if (lookUpAsRead && lookups.empty() && lookedUpAsRead < largestUnsharedWalkFolder) {
                ++lookedUpAsRead;
                lookedAsRead.clear();
                lookUpChild(QByteArray::fromRawData(childName.data(), childName.size()), isWanted, lookedAsRead);
                if (!keepLooked(lookedAsRead, childName))
                    return Error::cancelled();
            } else {
                lookUpLater(childName, isWanted);
            }
        } else if (type == DT_DIR && byName) {
            outline.keepSubfolder(childName);
        } else if (type == DT_DIR) {
            const ChildEntryReader& reader = *readerMade;
            const QByteArray bytes = childName.toByteArray();
            outline.entries_.push_back(
                DirectoryService::outlineEntry(reader.childUrl(bytes), childText(), true, false));
        } else {
            outline.keepUnread(childName, type == DT_LNK ? Kind::link : Kind::item);
        }
    }

    // A lookup's name, NUL-terminated, without a copy.
    const auto nameOf = [&](const Lookup& lookup) {
        return QByteArray::fromRawData(lookupNames.data() + lookup.offset, lookup.length);
    };
    if (factsKept)
        outline.facts_.reserve(outline.facts_.size() + lookups.size());
    outline.unread_.reserve(outline.unread_.size() + lookups.size());
    outline.unreadNames_.reserve(outline.unreadNames_.size() + lookupNames.size());
    std::vector<Looked> looked(lookups.size());
    const auto lookUp = [&](std::size_t index) {
        lookUpChild(nameOf(lookups[index]), lookups[index].wanted, looked[index]);
    };
    if (throughParent && lookups.size() < largestUnsharedWalkFolder) {
        for (std::size_t index = 0; index < lookups.size(); ++index)
            lookUp(index);
    } else {
        ListingWorkers::forEach(lookups.size(), lookUp);
    }
    for (std::size_t index = 0; index < looked.size(); ++index) {
        if (!keepLooked(looked[index], nameOf(lookups[index])))
            return Error::cancelled();
    }
    outline.sortSubfolders();

    if (cancellation.isCancelled())
        return Error::cancelled();
    outline.readAt_ = CreativePinnedDirectory::now();
    if (check == Check::now) {
        if (Status valid = outline.confirm(); !valid.ok())
            return valid.error();
    }

    outline.entries_ = NameSort::sorted(std::move(outline.entries_));
    return outline;
}

// A folder with nothing below it to list is not opened again for the check.
Status FolderOutline::confirm() const { return directory_->validate(readAt_, hasSubfolders()); }

bool FolderOutline::hasSubfolders() const
{
    return !subfolders_.empty()
        || std::any_of(entries_.cbegin(), entries_.cend(), [](const FileEntry& entry) {
               return entry.isDirectory && !DirectoryService::awaitsDetails(entry); // a mount point is never entered
           });
}

std::vector<FileEntry> FolderOutline::unreadOutlines() const
{
    const ChildEntryReader reader(url());
    std::vector<FileEntry> outlines;
    outlines.reserve(unread_.size());
    for (const Unread& unread : unread_) {
        const QByteArray name(unreadNames_.data() + unread.offset, unread.length);
        const QUrl url = reader.childUrl(name);
        if (unread.kind == Kind::unreadable)
            outlines.push_back(DirectoryService::unreadablePlaceholder(url, displayPath(name)));
        else
            outlines.push_back(
                DirectoryService::outlineEntry(url, displayPath(name), false, unread.kind == Kind::link));
    }
    return outlines;
}

} // namespace dozi
