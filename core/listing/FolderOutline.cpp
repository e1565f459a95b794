#include "listing/FolderOutline.h"

#include "common/FileUrl.h"
#include "listing/ChildEntryReader.h"
#include "listing/CreativeDirectoryCursor.h"
#include "listing/DirectoryService.h"
#include "common/ListingWorkers.h"
#include "listing/NameSort.h"
#include "platform/FileFlags.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>

namespace dozi {

namespace {

constexpr int lookupFlags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT;
constexpr unsigned entryMask = STATX_BASIC_STATS | STATX_BTIME;

bool isAscii(QByteArrayView bytes)
{
    for (const char c : bytes)
        if (uchar(c) >= 0x80)
            return false;
    return true;
}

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
Result<CreativePinnedDirectory::Ptr> pinChild(const QUrl& url, const CreativePinnedDirectory::Ptr& parent,
                                              const QByteArray& name)
{
    Result<CreativePinnedDirectory::Ptr> pinned = parent->openChild(name);
    if (pinned.ok())
        return pinned;
    // Why it could not be pinned, in the listing's words.
    Result<CreativePinnedDirectory::Descriptor> above = parent->descriptor();
    if (!above.ok())
        return above.error();
    struct statx folder;
    if (::statx(above->get(), name.constData(), lookupFlags, STATX_TYPE | STATX_MODE, &folder) != 0)
        return lastPosixError(urlPath(url));
    if (!S_ISDIR(folder.stx_mode))
        return Error::fileRead(Error::fileReadUnsupportedScheme, DirectoryService::physicalFolderText());
    if (isDataless(folder))
        return Error::unavailable(DirectoryService::folderUnavailableText());
    return pinned.error();
}

// A child to be looked up after the names are read.
struct Lookup {
    QByteArray name;
    bool wanted;
};

// What looking a child up gave.
struct Looked {
    enum Outcome { vanished, hidden, read, kept, cancelled };
    Outcome outcome = vanished;
    FolderOutline::Kind kind = FolderOutline::Kind::item;
    std::optional<FileEntry> entry;
};

} // namespace

void FolderOutline::keepUnread(QByteArrayView name, Kind kind)
{
    unread_.push_back(Unread{unreadNames_.size(), name.size(), kind});
    unreadNames_.append(name);
    ++unreadCounts_[std::size_t(kind)];
}

Result<FolderOutline> FolderOutline::read(const QUrl& url, const CreativePinnedDirectory::Ptr& parent,
                                          const QByteArray& name, bool showHidden,
                                          const CancellationFlag& cancellation, const NameFilter& wanted,
                                          EntryTypes types, Check check)
{
    if (cancellation.isCancelled())
        return Error::cancelled();
    Result<CreativePinnedDirectory::Ptr> pinned = parent ? pinChild(url, parent, name) : DirectoryService::pinFolder(url);
    if (!pinned.ok())
        return pinned.error();
    return list(url, std::move(pinned).value(), parent != nullptr, showHidden, cancellation, wanted, types, check);
}

Result<FolderOutline> FolderOutline::readPinned(const QUrl& url, CreativePinnedDirectory::Ptr directory,
                                                bool showHidden, const CancellationFlag& cancellation,
                                                const NameFilter& wanted, EntryTypes types, Check check)
{
    if (cancellation.isCancelled())
        return Error::cancelled();
    return list(url, std::move(directory), false, showHidden, cancellation, wanted, types, check);
}

Result<FolderOutline> FolderOutline::list(const QUrl& url, CreativePinnedDirectory::Ptr directory, bool throughParent,
                                          bool showHidden, const CancellationFlag& cancellation,
                                          const NameFilter& wanted, EntryTypes types, Check check)
{
    FolderOutline outline;
    outline.url_ = url;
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
    const ChildEntryReader reader(url);

    // Names first. A reported type settles a child the caller does not want; anything else is
    // looked up afterwards, on the listing's threads. Whether the folder may be searched is
    // settled by looking up one such child: where it may not, no child can be read and each
    // one is looked up (and listed as unreadable) as the complete listing would.
    bool typesReported = types == EntryTypes::reported;
    bool searchable = false;
    std::vector<Lookup> lookups;
    QString text;
    for (;;) {
        Result<std::optional<CreativeDirectoryCursor::Child>> next = cursor->nextChild();
        if (!next.ok())
            return next.error();
        if (!next.value())
            break;
        const QByteArrayView childName = next.value()->name;
        if (!showHidden && childName.startsWith('.'))
            continue;
        decode(childName, text);
        const bool isWanted = wanted(text);
        const unsigned char type = typesReported ? next.value()->type : static_cast<unsigned char>(DT_UNKNOWN);
        if (!isWanted && type != DT_UNKNOWN && !searchable) {
            const QByteArray bytes = childName.toByteArray();
            struct statx probe;
            if (::statx(descriptor, bytes.constData(), lookupFlags, STATX_TYPE, &probe) == 0) {
                searchable = true;
            } else if (errno != ENOENT) {
                typesReported = false;
                lookups.push_back(Lookup{bytes, false});
                continue;
            } else {
                ++outline.vanished_; // it vanished since its name was read
                continue;
            }
        }
        if (isWanted || type == DT_UNKNOWN) {
            lookups.push_back(Lookup{childName.toByteArray(), isWanted});
        } else if (type == DT_DIR) {
            const QByteArray bytes = childName.toByteArray();
            outline.entries_.push_back(DirectoryService::outlineEntry(reader.childUrl(bytes), text, true, false));
        } else {
            outline.keepUnread(childName, type == DT_LNK ? Kind::link : Kind::item);
        }
    }

    std::vector<Looked> looked(lookups.size());
    const auto lookUp = [&](std::size_t index) {
        const Lookup& lookup = lookups[index];
        Looked& result = looked[index];
        if (cancellation.isCancelled()) {
            result.outcome = Looked::cancelled;
            return;
        }
        struct statx item;
        if (::statx(descriptor, lookup.name.constData(), lookupFlags, entryMask, &item) != 0) {
            // A child that vanished since its name was read is left out.
            if (errno == ENOENT)
                return;
            if (lookup.wanted) {
                result.entry.emplace(DirectoryService::unreadablePlaceholder(reader.childUrl(lookup.name),
                                                                            displayPath(lookup.name)));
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
        if (lookup.wanted) {
            const QUrl childUrl = reader.childUrl(lookup.name);
            result.entry.emplace(reader.read(descriptor, lookup.name, childUrl, item));
            result.outcome = Looked::read;
        } else if (S_ISDIR(item.stx_mode)) {
            result.entry.emplace(DirectoryService::outlineEntry(reader.childUrl(lookup.name),
                                                                displayPath(lookup.name), true, false));
            result.outcome = Looked::read;
        } else {
            // Linux has no cloud placeholders: an item kept by name is always local.
            result.kind = S_ISLNK(item.stx_mode) ? Kind::link : Kind::item;
            result.outcome = Looked::kept;
        }
    };
    // A subfolder read through its parent belongs to a walk, which lists several folders side
    // by side already: a small one's lookups stay on this thread rather than wake helpers.
    constexpr std::size_t largestUnsharedWalkFolder = 256;
    if (throughParent && lookups.size() < largestUnsharedWalkFolder) {
        for (std::size_t index = 0; index < lookups.size(); ++index)
            lookUp(index);
    } else {
        ListingWorkers::forEach(lookups.size(), lookUp);
    }
    for (std::size_t index = 0; index < looked.size(); ++index) {
        Looked& result = looked[index];
        switch (result.outcome) {
        case Looked::cancelled:
            return Error::cancelled();
        case Looked::vanished:
            ++outline.vanished_;
            break;
        case Looked::hidden:
            break;
        case Looked::read:
            outline.entries_.push_back(std::move(*result.entry));
            break;
        case Looked::kept:
            outline.keepUnread(lookups[index].name, result.kind);
            break;
        }
    }

    if (cancellation.isCancelled())
        return Error::cancelled();
    outline.readAt_ = CreativePinnedDirectory::now();
    if (check == Check::now) {
        if (Status valid = outline.confirm(); !valid.ok())
            return valid.error();
    }

    std::vector<const FileEntry*> all;
    all.reserve(outline.entries_.size());
    for (const FileEntry& entry : outline.entries_)
        all.push_back(&entry);
    const std::vector<std::size_t> order = NameSort::order(all);
    std::vector<FileEntry> sorted;
    sorted.reserve(order.size());
    for (const std::size_t index : order)
        sorted.push_back(std::move(outline.entries_[index]));
    outline.entries_ = std::move(sorted);
    return outline;
}

Status FolderOutline::confirm() const { return directory_->validate(readAt_); }

std::vector<FileEntry> FolderOutline::unreadOutlines() const
{
    const ChildEntryReader reader(url_);
    std::vector<FileEntry> outlines;
    outlines.reserve(unread_.size());
    for (const Unread& unread : unread_) {
        const QByteArray name = unreadNames_.mid(unread.offset, unread.length);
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
