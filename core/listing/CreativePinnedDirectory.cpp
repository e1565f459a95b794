#include "listing/CreativePinnedDirectory.h"

#include "common/FileUrl.h"
#include "platform/FileFlags.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/sysmacros.h>

#include <QList>
#include <QVarLengthArray>
#include <algorithm>
#include <mutex>
#include <vector>

namespace dozi {

namespace {

constexpr int pinFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr int readFlags = O_RDONLY | O_NONBLOCK | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

bool sameObject(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Counts validations as they begin; 0 is never handed out, so a folder never confirmed is
// older than every moment.
std::atomic<quint64> validationClock{0};

// The pinned folders whose descriptors are open, the one used last first. Never destroyed:
// folders may still be released while the process ends.
struct OpenFolders {
    std::mutex mutex;
    std::list<const CreativePinnedDirectory*> recent;
};

OpenFolders& openFolders()
{
    static OpenFolders* folders = new OpenFolders;
    return *folders;
}

Error folderChanged() { return Error::changed(CreativePinnedDirectory::containingFolderChangedText()); }

// What fstat gives, from a statx of the same object.
struct stat statFromStatx(const struct statx& item)
{
    struct stat st = {};
    st.st_dev = makedev(item.stx_dev_major, item.stx_dev_minor);
    st.st_ino = item.stx_ino;
    st.st_mode = item.stx_mode;
    st.st_nlink = item.stx_nlink;
    st.st_uid = item.stx_uid;
    st.st_gid = item.stx_gid;
    st.st_rdev = makedev(item.stx_rdev_major, item.stx_rdev_minor);
    st.st_size = off_t(item.stx_size);
    st.st_blksize = blksize_t(item.stx_blksize);
    st.st_blocks = blkcnt_t(item.stx_blocks);
    st.st_atim = timespec{time_t(item.stx_atime.tv_sec), long(item.stx_atime.tv_nsec)};
    st.st_mtim = timespec{time_t(item.stx_mtime.tv_sec), long(item.stx_mtime.tv_nsec)};
    st.st_ctim = timespec{time_t(item.stx_ctime.tv_sec), long(item.stx_ctime.tv_nsec)};
    return st;
}

} // namespace

QString CreativePinnedDirectory::containingFolderChangedText()
{
    return QStringLiteral("A containing folder changed or became a symbolic link. Its contents are unverified.");
}

CreativePinnedDirectory::CreativePinnedDirectory(Token, UniqueFd descriptor, bool readable, const struct stat& identity,
                                                 Ptr parent, QByteArray name, std::optional<bool> mountRoot)
    : readable_(readable), identity_(identity), mountRoot_(mountRoot), parent_(std::move(parent)), name_(std::move(name))
{
    keep(std::move(descriptor));
}

CreativePinnedDirectory::~CreativePinnedDirectory()
{
    {
        // Closed outside the lock, which every listing thread takes for each folder.
        std::shared_ptr<const UniqueFd> closing;
        OpenFolders& folders = openFolders();
        std::lock_guard lock(folders.mutex);
        if (inRecent_)
            folders.recent.erase(recentPlace_);
        closing = std::move(descriptor_);
    }
    // Drop the chain one link at a time: releasing a deep folder must not recurse per level.
    Ptr next = std::move(parent_);
    while (next && next.use_count() == 1) {
        Ptr after = std::move(const_cast<CreativePinnedDirectory*>(next.get())->parent_);
        next.reset();
        next = std::move(after);
    }
}

Result<CreativePinnedDirectory::Ptr> CreativePinnedDirectory::open(const QUrl& url)
{
    const QByteArray path = url.isLocalFile() ? pathBytes(url) : QByteArray();
    if (path.isEmpty() || path.contains('\0'))
        return Error::posix(path.isEmpty() ? ENOENT : EINVAL);
    char resolvedBuffer[PATH_MAX];
    if (!::realpath(path.constData(), resolvedBuffer))
        return lastPosixError();
    const QByteArray resolved(resolvedBuffer);

    QList<QByteArray> components = resolved.split('/');
    components.removeAll(QByteArray());

    bool readable = components.isEmpty();
    UniqueFd root(::open("/", readable ? readFlags : pinFlags));
    if (!root && readable && errno == EACCES) {
        readable = false;
        root.reset(::open("/", pinFlags));
    }
    if (!root)
        return lastPosixError();
    struct stat rootStat;
    if (::fstat(root.get(), &rootStat) != 0)
        return lastPosixError();
    Ptr current = std::make_shared<const CreativePinnedDirectory>(Token{}, std::move(root), readable, rootStat,
                                                                  nullptr, QByteArray("/"));
    // Each step opens relative to the folder pinned just before; the whole chain is validated
    // once at the end rather than before every step (which costs the square of the depth), so
    // a folder replaced or turned into a link while the path was opened is still refused.
    for (qsizetype i = 0; i < components.size(); ++i) {
        Result<Ptr> next = current->pinChild(components[i], nullptr, i == components.size() - 1, false);
        if (!next.ok())
            return next.error();
        current = std::move(next).value();
    }
    DOZI_TRY(current->validate());
    return current;
}

Result<CreativePinnedDirectory::Ptr> CreativePinnedDirectory::child(const QByteArray& name,
                                                                   const struct stat* expected) const
{
    return pinChild(name, expected, true, true);
}

Result<CreativePinnedDirectory::Ptr> CreativePinnedDirectory::openChild(const QByteArray& name) const
{
    return pinChild(name, nullptr, true, false);
}

Result<CreativePinnedDirectory::Ptr> CreativePinnedDirectory::openChildHandle(const QByteArray& name) const
{
    return pinChild(name, nullptr, false, false);
}

quint64 CreativePinnedDirectory::now() { return validationClock.fetch_add(1, std::memory_order_acq_rel) + 1; }

Result<CreativePinnedDirectory::Ptr> CreativePinnedDirectory::pinChild(const QByteArray& name,
                                                                      const struct stat* expected,
                                                                      bool forReading,
                                                                      bool validateFirst) const
{
    if (validateFirst)
        DOZI_TRY(validate());
    // One name inside this folder: "." and ".." would pin something that is not a child.
    if (name.isEmpty() || name == "." || name == ".." || name.contains('/') || name.contains('\0'))
        return Error::posix(EINVAL);
    Result<Descriptor> here = descriptor();
    if (!here.ok())
        return here.error();
    bool readable = forReading;
    UniqueFd fd(::openat(here->get(), name.constData(), readable ? readFlags : pinFlags));
    if (!fd && readable && errno == EACCES) {
        // A folder that may be searched but not read: its children can still be reached.
        readable = false;
        fd.reset(::openat(here->get(), name.constData(), pinFlags));
    }
    if (!fd)
        return lastPosixError();
    // statx rather than fstat, for the same cost: it also tells whether the folder tops a mount.
    struct statx item;
    if (::statx(fd.get(), "", AT_EMPTY_PATH, STATX_BASIC_STATS, &item) != 0)
        return Error::changed(containingFolderChangedText());
    const struct stat st = statFromStatx(item);
    if (!S_ISDIR(st.st_mode) || isDataless(st) || (expected && !sameObject(st, *expected)))
        return Error::changed(containingFolderChangedText());
    std::optional<bool> mountRoot;
    if (item.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT)
        mountRoot = (item.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    return Ptr(std::make_shared<const CreativePinnedDirectory>(Token{}, std::move(fd), readable, st, shared_from_this(),
                                                              name, mountRoot));
}

Status CreativePinnedDirectory::validate() const { return validate(now()); }

Status CreativePinnedDirectory::validate(quint64 since, bool keepOpen) const
{
    // What this check confirms counts from the moment it began, or from the older check it
    // relies on for the folders above.
    quint64 confirmedSince = now();
    // Most checks cover a few folders: room for them without an allocation.
    QVarLengthArray<const CreativePinnedDirectory*, 16> chain;
    for (const CreativePinnedDirectory* link = this; link->parent_; link = link->parent_.get()) {
        // Confirmed, with every folder above it, by a check made entirely after `since`.
        if (const quint64 confirmed = link->confirmedAt_.load(std::memory_order_acquire); confirmed > since) {
            confirmedSince = std::min(confirmedSince, confirmed);
            break;
        }
        chain.push_back(link);
    }
    if (chain.empty())
        return {};
    // Root first: a folder is checked only once the folder it is named in is known good. Each
    // folder is reached through its descriptor when that is open, else by its name in the
    // folder above (checked by what the name was just found to be).
    Result<Descriptor> top = chain.back()->parent_->descriptor();
    if (!top.ok())
        return folderChanged();
    Descriptor at = std::move(top).value();
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const CreativePinnedDirectory* link = *it;
        struct stat st;
        if (::fstatat(at.get(), link->name_.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0
            || !sameObject(st, link->identity_) || !S_ISDIR(st.st_mode) || isDataless(st))
            return folderChanged();
        if (std::next(it) == chain.rend()) {
            // Opened again if it was closed: the check of a folder below it most often comes
            // next, and starts from here rather than from the top.
            if (keepOpen && !link->heldDescriptor())
                (void)link->reopenIn(at);
            break;
        }
        if (Descriptor held = link->heldDescriptor()) {
            at = std::move(held);
            continue;
        }
        UniqueFd fd(::openat(at.get(), link->name_.constData(), pinFlags));
        struct stat opened;
        if (!fd || ::fstat(fd.get(), &opened) != 0 || !sameObject(opened, link->identity_))
            return folderChanged();
        at = Descriptor(std::make_shared<const UniqueFd>(std::move(fd)));
    }
    for (const CreativePinnedDirectory* link : chain) {
        quint64 confirmed = link->confirmedAt_.load(std::memory_order_relaxed);
        while (confirmed < confirmedSince
               && !link->confirmedAt_.compare_exchange_weak(confirmed, confirmedSince, std::memory_order_release,
                                                            std::memory_order_relaxed)) {
        }
    }
    return {};
}

Status CreativePinnedDirectory::validateInParent() const
{
    if (!parent_)
        return {};
    Result<struct stat> named = parent_->metadata(name_, false);
    if (!named.ok() || !sameObject(*named, identity_) || !S_ISDIR(named->st_mode) || isDataless(*named))
        return folderChanged();
    return {};
}

Result<struct stat> CreativePinnedDirectory::metadata(const QByteArray& name, bool validateAncestry) const
{
    if (validateAncestry)
        DOZI_TRY(validate());
    // One name inside this folder: "." and ".." would pin something that is not a child.
    if (name.isEmpty() || name == "." || name == ".." || name.contains('/') || name.contains('\0'))
        return Error::posix(EINVAL);
    Result<Descriptor> here = descriptor();
    if (!here.ok())
        return here.error();
    struct stat st;
    if (::fstatat(here->get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return lastPosixError();
    return st;
}

bool CreativePinnedDirectory::readBefore(const Descriptor& held) const
{
    return readFrom_.exchange(held.fd_.get(), std::memory_order_relaxed) == held.fd_.get();
}

std::size_t CreativePinnedDirectory::openCount()
{
    OpenFolders& folders = openFolders();
    std::lock_guard lock(folders.mutex);
    return folders.recent.size();
}

CreativePinnedDirectory::Descriptor CreativePinnedDirectory::heldDescriptor() const
{
    OpenFolders& folders = openFolders();
    std::lock_guard lock(folders.mutex);
    if (!descriptor_)
        return {};
    folders.recent.splice(folders.recent.begin(), folders.recent, recentPlace_);
    return Descriptor(descriptor_);
}

CreativePinnedDirectory::Descriptor CreativePinnedDirectory::keep(UniqueFd fd) const
{
    auto opened = std::make_shared<const UniqueFd>(std::move(fd));
    // Closed outside the lock: whatever is let go here.
    QVarLengthArray<std::shared_ptr<const UniqueFd>, 4> closing;
    OpenFolders& folders = openFolders();
    std::lock_guard lock(folders.mutex);
    if (descriptor_) {
        closing.push_back(std::move(opened));
        folders.recent.splice(folders.recent.begin(), folders.recent, recentPlace_);
        return Descriptor(descriptor_);
    }
    descriptor_ = opened;
    folders.recent.push_front(this);
    recentPlace_ = folders.recent.begin();
    inRecent_ = true;
    // Close the descriptors used longest ago that nobody holds now; one held stays open.
    for (auto it = folders.recent.end(); folders.recent.size() > openLimit && it != folders.recent.begin();) {
        --it;
        const CreativePinnedDirectory* folder = *it;
        if (folder == this || folder->descriptor_.use_count() > 1)
            continue;
        closing.push_back(std::move(folder->descriptor_));
        folder->descriptor_.reset();
        folder->inRecent_ = false;
        it = folders.recent.erase(it);
    }
    return Descriptor(opened);
}

Result<CreativePinnedDirectory::Descriptor> CreativePinnedDirectory::reopenIn(const Descriptor& above) const
{
    bool readable = readable_;
    UniqueFd fd(::openat(above.get(), name_.constData(), readable ? readFlags : pinFlags));
    if (!fd && readable && errno == EACCES) {
        readable = false;
        fd.reset(::openat(above.get(), name_.constData(), pinFlags));
    }
    if (!fd) {
        if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP)
            return folderChanged();
        return lastPosixError();
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0 || !sameObject(st, identity_) || !S_ISDIR(st.st_mode))
        return folderChanged();
    // Reading was allowed when the folder was pinned: a cursor needs it so again.
    if (readable != readable_)
        return Error::posix(EACCES);
    return keep(std::move(fd));
}

Result<CreativePinnedDirectory::Descriptor> CreativePinnedDirectory::descriptor() const
{
    if (Descriptor held = heldDescriptor())
        return held;
    // The folders from this one up to the nearest one still open, which are opened again
    // from there downwards.
    QVarLengthArray<const CreativePinnedDirectory*, 16> closed{this};
    Descriptor from;
    for (const CreativePinnedDirectory* link = parent_.get(); link; link = link->parent_.get()) {
        if ((from = link->heldDescriptor()))
            break;
        closed.push_back(link);
    }
    if (!from) {
        // Even the top folder was closed: it is opened again as it was first, from "/".
        const CreativePinnedDirectory* top = closed.back();
        closed.pop_back();
        UniqueFd fd(::open("/", top->readable_ ? readFlags : pinFlags));
        struct stat st;
        if (!fd || ::fstat(fd.get(), &st) != 0 || !sameObject(st, top->identity_))
            return folderChanged();
        from = top->keep(std::move(fd));
    }
    for (auto it = closed.rbegin(); it != closed.rend(); ++it) {
        Result<Descriptor> opened = (*it)->reopenIn(from);
        if (!opened.ok())
            return opened.error();
        from = std::move(opened).value();
    }
    return from;
}

} // namespace dozi
