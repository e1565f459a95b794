#pragma once

#include "common/CancellationFlag.h"
#include "common/Result.h"
#include "listing/ChildFacts.h"
#include "listing/CreativePinnedDirectory.h"
#include "listing/FolderPlace.h"
#include "model/FileEntry.h"
#include "platform/MountTable.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dozi {

class WriteAccess;

// One folder's children as a walk over many folders needs them (the search), read with the
// listing's cursor. Each child is judged from its name and the type the folder's read
// reports: only children whose names the caller wants, and children of a type the file
// system does not report, are looked up, and only wanted ones are read in full. Other
// folders are outlined (URL, name, folder flag) so the walk can enter them; every other child
// is kept as its name and kind alone. What it lists, and its errors, are those of
// DirectoryService::entries for the folder.
class FolderOutline {
public:
    // Decides from a child's name whether the caller needs its whole entry; called on the
    // listing's threads at once. An empty filter wants none.
    using NameFilter = std::function<bool(const QString& name)>;

    // Whether the children's types the folder's read reports are used, or every child is
    // looked up as on a file system that reports none.
    enum class EntryTypes { reported, ignored };

    // A child kept by name alone.
    enum class Kind : quint8 { item, link, unreadable };

    // Whether the listing's last step, re-checking that the folder's path still leads to it,
    // is taken at once or left to the caller's confirm().
    enum class Check { now, deferred };

    // Whether subfolders the caller does not want are outlined as entries (with their URLs) or
    // kept by name alone, for a walk that makes no entry for a folder: a name costs the same
    // however deep the folder, its URL the length of its path.
    enum class Subfolders { outlined, byName };

    // Whether what looking up a child kept by name found is kept with it, for a caller that
    // judges each child by it: with EntryTypes::ignored every child is looked up, so the
    // listing's threads make those lookups in place of the caller's. Kept facts hold no birth
    // time: asking for it makes every lookup dearer, and such a caller needs it only of the few
    // children it makes entries of, which it looks up for it.
    enum class Facts { dropped, kept };

    // What a walk over many folders knows once for all of them, rather than asks for each: the
    // mount table as it last read it, and the write access of the items on the walk's root
    // mount (none until known).
    struct WalkFacts {
        MountTable::Snapshot mounts;
        std::shared_ptr<const WriteAccess> rootAccess;
    };

    // Lists the folder at `url` (standardised). With `parent`, the folder is its child
    // `name` and is pinned through it; without, it is pinned from the root.
    static Result<FolderOutline> read(const QUrl& url, const CreativePinnedDirectory::Ptr& parent,
                                      const QByteArray& name, bool showHidden, const CancellationFlag& cancellation,
                                      const NameFilter& wanted, EntryTypes types = EntryTypes::reported,
                                      Check check = Check::now);
    // Lists the folder at `place`, the child `place->name()` of `parent` when it has one, the
    // same way; with `walk`, from what it knows (kept alive by the caller while this runs). A
    // child that tops a mount of its own is refused: a walk stays on the mounts it found.
    static Result<FolderOutline> read(const FolderPlace::Ptr& place, const CreativePinnedDirectory::Ptr& parent,
                                      bool showHidden, const CancellationFlag& cancellation, const NameFilter& wanted,
                                      EntryTypes types, Check check, Subfolders subfolders,
                                      Facts facts = Facts::dropped, const WalkFacts* walk = nullptr);
    // Lists the folder `directory`, already pinned at `url` by the caller, the same way.
    static Result<FolderOutline> readPinned(const QUrl& url, CreativePinnedDirectory::Ptr directory, bool showHidden,
                                            const CancellationFlag& cancellation, const NameFilter& wanted,
                                            EntryTypes types = EntryTypes::reported, Check check = Check::now);
    static Result<FolderOutline> readPinned(const FolderPlace::Ptr& place, CreativePinnedDirectory::Ptr directory,
                                            bool showHidden, const CancellationFlag& cancellation,
                                            const NameFilter& wanted, EntryTypes types, Check check,
                                            Subfolders subfolders, Facts facts = Facts::dropped,
                                            const WalkFacts* walk = nullptr);

    // The words of the error for a folder a walk refuses as the top of another mount.
    static QString otherMountText();

    // The listing's last step: that the folder's path still leads to the folder, checked at
    // some moment after its children were read. A listing read with a deferred check is not
    // valid until this passes; the error is then the listing's.
    Status confirm() const;
    // When the children had been read, on the validation clock: a chain check begun after it
    // confirms the listing.
    quint64 readAt() const { return readAt_; }

    // The folder's URL, made the first time it is asked for (an outline is used by one thread
    // at a time).
    const QUrl& url() const;
    const FolderPlace::Ptr& place() const { return place_; }
    // The pinned folder, through which its subfolders are listed.
    const CreativePinnedDirectory::Ptr& directory() const { return directory_; }

    // The children read in full (every wanted one, unreadable placeholders among them) and the
    // outlines of the other folders, in the name order of a complete listing.
    std::vector<FileEntry>& entries() { return entries_; }

    // How many children are kept by name alone, in all and of one kind.
    std::size_t unreadCount() const { return unread_.size(); }
    std::size_t unreadCount(Kind kind) const { return unreadCounts_[std::size_t(kind)]; }

    // The children kept by name alone as outlines (URL, name and flags; the placeholder for an
    // unreadable one), in no particular order: enough to place them in the listing order.
    std::vector<FileEntry> unreadOutlines() const;
    // The same children as their names' bytes and kinds, with nothing made per child.
    template <typename Visit>
    void forEachUnread(Visit visit) const
    {
        for (const Unread& unread : unread_)
            visit(QByteArrayView(unreadNames_.data() + unread.offset, unread.length), unread.kind);
    }
    // The same with what looking each one up found (Facts::kept): null for one not looked up
    // (a link or file whose type the read reported) or that could not be.
    template <typename Visit>
    void forEachUnreadWithFacts(Visit visit) const
    {
        for (const Unread& unread : unread_)
            visit(QByteArrayView(unreadNames_.data() + unread.offset, unread.length), unread.kind, factsOf(unread));
    }

    // The subfolders kept by name alone (Subfolders::byName), as their names' bytes, in the
    // name order of a complete listing; `reversed` gives them last first.
    std::size_t subfolderCount() const { return subfolders_.size(); }
    template <typename Visit>
    void forEachSubfolder(Visit visit, bool reversed = false) const
    {
        for (std::size_t i = 0; i < subfolders_.size(); ++i) {
            const Unread& folder = subfolders_[reversed ? subfolders_.size() - 1 - i : i];
            visit(QByteArrayView(subfolderNames_.data() + folder.offset, folder.length));
        }
    }
    // The same with what looking each one up found (Facts::kept), as above.
    template <typename Visit>
    void forEachSubfolderWithFacts(Visit visit, bool reversed = false) const
    {
        for (std::size_t i = 0; i < subfolders_.size(); ++i) {
            const Unread& folder = subfolders_[reversed ? subfolders_.size() - 1 - i : i];
            visit(QByteArrayView(subfolderNames_.data() + folder.offset, folder.length), factsOf(folder));
        }
    }

    // Children whose names were read but that were gone when looked up: left out above.
    std::size_t vanishedCount() const { return vanished_; }

    // Whether the child `name` is a mount point (by the mount table): it leads into another
    // file system, which a walk never enters by its entry. A wanted one is never looked up: it
    // is among the entries from its name (DirectoryService::mountPointEntry).
    bool isMountPoint(QByteArrayView name) const;

    // Whether the folder holds folders, outlined, read in full or kept by name: the only
    // children a walk enters, through this folder.
    bool hasSubfolders() const;

private:
    static Result<FolderOutline> list(const FolderPlace::Ptr& place, CreativePinnedDirectory::Ptr directory,
                                      bool throughParent, bool showHidden, const CancellationFlag& cancellation,
                                      const NameFilter& wanted, EntryTypes types, Check check, Subfolders subfolders,
                                      Facts facts, const WalkFacts* walk);

    static constexpr quint32 noFacts = ~quint32(0);

    // A child kept by name: 12 bytes, as a folder may hold a great many.
    struct Unread {
        quint32 offset;
        // The place of its facts in facts_, or noFacts.
        quint32 facts;
        quint16 length; // a name is at most 255 bytes
        Kind kind;
    };

    const ChildFacts* factsOf(const Unread& unread) const
    {
        return unread.facts == noFacts ? nullptr : &facts_[unread.facts];
    }
    // Keeps `facts` and answers their place.
    quint32 keepFacts(const std::optional<ChildFacts>& facts);
    void keepUnread(QByteArrayView name, Kind kind, const std::optional<ChildFacts>& facts = std::nullopt);
    void keepSubfolder(QByteArrayView name, const std::optional<ChildFacts>& facts = std::nullopt);
    // Puts the subfolders kept by name in the name order.
    void sortSubfolders();

    FolderPlace::Ptr place_;
    mutable std::optional<QUrl> url_;
    CreativePinnedDirectory::Ptr directory_;
    // When the children had been read, on the validation clock.
    quint64 readAt_ = 0;
    std::vector<FileEntry> entries_;
    // The names of the children kept by name alone, end to end.
    std::string unreadNames_;
    std::vector<Unread> unread_;
    std::size_t unreadCounts_[3] = {0, 0, 0};
    std::size_t vanished_ = 0;
    std::string subfolderNames_;
    std::vector<Unread> subfolders_;
    // What the lookups found of the children above (Facts::kept).
    std::vector<ChildFacts> facts_;
    // The mount table when the folder was read, and the mount points among the children, found
    // once a child's name may be one.
    MountTable::Snapshot mounts_;
    mutable std::optional<std::vector<QByteArray>> mountPoints_;
};

} // namespace dozi
