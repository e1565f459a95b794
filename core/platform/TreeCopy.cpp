#include "platform/TreeCopy.h"

#include "common/CancellationFlag.h"
#include "common/FileUrl.h"
#include "common/ListingWorkers.h"
#include "platform/ExtendedAttributes.h"
#include "platform/UniqueFd.h"

#include <QByteArray>
#include <QList>

#include <algorithm>
#include <functional>
#include <mutex>
#include <optional>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <utility>
#include <vector>

namespace dozi {

namespace {

constexpr size_t blockSize = 1 << 20;

// What one copy learns once and uses for every item: who it runs as, and the source devices
// whose files the destination cannot share blocks with (asked once, not per file).
struct Context {
    uid_t user = ::geteuid();
    gid_t group = ::getegid();
    std::mutex mutex;
    std::vector<dev_t> noReflink;
    CancellationFlag stop;

    bool reflinks(dev_t device)
    {
        const std::lock_guard lock(mutex);
        return std::find(noReflink.begin(), noReflink.end(), device) == noReflink.end();
    }
    void refuseReflinks(dev_t device)
    {
        const std::lock_guard lock(mutex);
        if (std::find(noReflink.begin(), noReflink.end(), device) == noReflink.end())
            noReflink.push_back(device);
    }
};

QString text(const QByteArray& path) { return displayPath(path); }

// The caller stopped the copy: nothing more is written.
Status stopped(const CancellationFlag& stop)
{
    if (stop.isCancelled())
        return Error::cancelled();
    return {};
}

QByteArray join(const QByteArray& folder, const QByteArray& name)
{
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

Error changedWhileCopying(const QByteArray& path)
{
    const QByteArray name = path.mid(path.lastIndexOf('/') + 1);
    return Error::changed(text(name) + QStringLiteral(" changed while being copied. Try again after its writer has finished."));
}

// The names of a descriptor's extended attributes. ENOTSUP / EOPNOTSUPP means none.
Result<QList<QByteArray>> attributeNames(int fd, const QByteArray& path)
{
    for (;;) {
        const ssize_t size = ::flistxattr(fd, nullptr, 0);
        if (size < 0) {
            if (errno == ENOTSUP || errno == EOPNOTSUPP)
                return QList<QByteArray>{};
            return lastPosixError(text(path));
        }
        if (size == 0)
            return QList<QByteArray>{};
        QByteArray list(size, '\0');
        const ssize_t got = ::flistxattr(fd, list.data(), list.size());
        if (got < 0) {
            if (errno == ERANGE)
                continue; // the list grew between the two calls
            return lastPosixError(text(path));
        }
        list.truncate(got);
        QList<QByteArray> names;
        for (const QByteArray& name : list.split('\0'))
            if (!name.isEmpty())
                names.append(name);
        return names;
    }
}

Result<QByteArray> attributeValue(int fd, const QByteArray& name, const QByteArray& path)
{
    for (;;) {
        const ssize_t size = ::fgetxattr(fd, name.constData(), nullptr, 0);
        if (size < 0)
            return lastPosixError(text(path));
        QByteArray value(size, '\0');
        const ssize_t got = ::fgetxattr(fd, name.constData(), value.data(), value.size());
        if (got < 0) {
            if (errno == ERANGE)
                continue;
            return lastPosixError(text(path));
        }
        value.truncate(got);
        return value;
    }
}

// Makes the destination carry exactly the source's attributes outside the system-managed
// security.* and trusted.* namespaces, which are neither copied nor removed: a new item
// may have inherited a default ACL from its folder.
Status copyAttributes(int in, const QByteArray& sourcePath, int out, const QByteArray& destinationPath)
{
    auto sourceNames = attributeNames(in, sourcePath);
    DOZI_TRY(sourceNames);
    for (const QByteArray& name : *sourceNames) {
        if (ExtendedAttributes::isSystemManaged(name))
            continue;
        auto value = attributeValue(in, name, sourcePath);
        if (!value.ok()) {
            if (value.error().isPosix(ENODATA))
                continue; // removed meanwhile; verification notices
            return value.error();
        }
        if (::fsetxattr(out, name.constData(), value->constData(), value->size(), 0) != 0) {
            // A file system that keeps no such attributes (ramfs, exFAT, FAT): the copy goes on
            // without them, and verification holds it to what that file system keeps.
            if (errno == EOPNOTSUPP || errno == ENOTSUP)
                continue;
            return lastPosixError(text(destinationPath));
        }
    }
    auto destinationNames = attributeNames(out, destinationPath);
    DOZI_TRY(destinationNames);
    for (const QByteArray& name : *destinationNames) {
        if (ExtendedAttributes::isSystemManaged(name) || sourceNames->contains(name))
            continue;
        if (::fremovexattr(out, name.constData()) != 0 && errno != ENODATA)
            return lastPosixError(text(destinationPath));
    }
    return {};
}

// Keeps the owner where the caller may: root keeps it (so a set-id item never changes
// hands), others keep at least the group when they belong to it.
void copyOwner(int out, const struct stat& st, const Context& context)
{
    if (st.st_uid == context.user && st.st_gid == context.group)
        return;
    if (::fchown(out, st.st_uid, st.st_gid) != 0)
        (void)::fchown(out, static_cast<uid_t>(-1), st.st_gid);
}

Status finish(int out, const QByteArray& destinationPath, const struct stat& st)
{
    // After the owner (chown clears set-id bits) and the attributes (an ACL rewrites the
    // group bits).
    if (::fchmod(out, st.st_mode & 07777) != 0) {
        // A file system without set-id and sticky bits (exFAT, FAT) refuses them: the
        // permission bits alone, and verification holds the copy to what that file system keeps.
        if (errno != EPERM || (st.st_mode & 07000) == 0 || ::fchmod(out, st.st_mode & 0777) != 0)
            return lastPosixError(text(destinationPath));
    }
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::futimens(out, times) != 0)
        return lastPosixError(text(destinationPath));
    return {};
}

// Copies bytes [from, to) at the same offsets, by copy_file_range where the kernel can and by
// reads and writes where it cannot.
Status copyRange(int in, const QByteArray& sourcePath, int out, const QByteArray& destinationPath, off_t from, off_t to,
                 bool& plain, QByteArray& buffer, const CancellationFlag& stop)
{
    off_t done = from;
    while (done < to && !plain) {
        DOZI_TRY(stopped(stop));
        off_t inOffset = done;
        off_t outOffset = done;
        const ssize_t n = ::copy_file_range(in, &inOffset, out, &outOffset, static_cast<size_t>(to - done), 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // The kernel cannot do it here: plain reads and writes from this point on.
            if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == ENOTSUP
                || errno == EBADF) {
                plain = true;
                break;
            }
            return lastPosixError(text(destinationPath));
        }
        if (n == 0)
            return changedWhileCopying(sourcePath);
        done += n;
    }
    if (done >= to)
        return {};
    if (buffer.isEmpty())
        buffer.resize(static_cast<qsizetype>(blockSize));
    while (done < to) {
        DOZI_TRY(stopped(stop));
        const size_t want = static_cast<size_t>(std::min<off_t>(static_cast<off_t>(blockSize), to - done));
        const ssize_t n = ::pread(in, buffer.data(), want, done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return lastPosixError(text(sourcePath));
        }
        if (n == 0)
            return changedWhileCopying(sourcePath);
        const char* data = buffer.constData();
        size_t left = static_cast<size_t>(n);
        off_t at = done;
        while (left > 0) {
            const ssize_t written = ::pwrite(out, data, left, at);
            if (written < 0) {
                if (errno == EINTR)
                    continue;
                return lastPosixError(text(destinationPath));
            }
            data += written;
            left -= static_cast<size_t>(written);
            at += written;
        }
        done += n;
    }
    return {};
}

// Data by reflink where the file system shares blocks; otherwise only the source's data
// extents are copied (SEEK_DATA / SEEK_HOLE), so the holes of a sparse file stay holes.
Status copyData(int in, const QByteArray& sourcePath, int out, const QByteArray& destinationPath,
                const struct stat& source, Context& context)
{
    const off_t size = source.st_size;
    if (size == 0)
        return {};
    if (context.reflinks(source.st_dev)) {
        if (::ioctl(out, FICLONE, in) == 0) {
            struct stat made {};
            if (::fstat(out, &made) != 0)
                return lastPosixError(text(destinationPath));
            if (made.st_size != size)
                return changedWhileCopying(sourcePath);
            return {};
        }
        if (errno == EOPNOTSUPP || errno == ENOTTY || errno == EXDEV)
            context.refuseReflinks(source.st_dev);
    }

    bool plain = false;
    QByteArray buffer;
    // A file with as many blocks as bytes has no holes to look for.
    const bool dense = off_t(source.st_blocks) * 512 >= size;
    off_t at = 0;
    while (at < size) {
        off_t data = dense ? at : ::lseek(in, at, SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO)
                break; // only a hole is left
            data = at;  // no extent map here: everything counts as data
        }
        if (data >= size)
            break;
        off_t hole = dense ? size : ::lseek(in, data, SEEK_HOLE);
        if (hole < 0 || hole > size)
            hole = size;
        if (hole <= data)
            hole = size;
        DOZI_TRY(copyRange(in, sourcePath, out, destinationPath, data, hole, plain, buffer, context.stop));
        at = hole;
    }
    // The length, with a hole at the end where the source ends in one.
    if (at < size && ::ftruncate(out, size) != 0)
        return lastPosixError(text(destinationPath));
    struct stat now {};
    if (::fstat(in, &now) != 0)
        return lastPosixError(text(sourcePath));
    if (now.st_size != size)
        return changedWhileCopying(sourcePath);
    return {};
}

bool sameItem(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Folders the copy must never descend into, by device and inode: the folder it copies into
// and the copy's own top folder. A bind mount or a second path can make either appear inside
// the source; copying on would fill the source with copies of itself.
using Guards = std::vector<std::pair<dev_t, ino_t>>;

bool guarded(const Guards& guards, const struct stat& st)
{
    for (const auto& [device, inode] : guards)
        if (st.st_dev == device && st.st_ino == inode)
            return true;
    return false;
}

Error intoItself()
{
    return Error::invalid(QStringLiteral("A folder cannot be placed inside itself, including through a symbolic link."));
}

Status copyItem(int sourceFolder, const QByteArray& sourceName, const QByteArray& sourcePath,
                int destinationFolder, const QByteArray& destinationName, const QByteArray& destinationPath,
                Guards& guards, Context& context);

Status copyFile(int sourceFolder, const QByteArray& sourceName, const QByteArray& sourcePath, const struct stat& st,
                int destinationFolder, const QByteArray& destinationName, const QByteArray& destinationPath,
                Context& context)
{
    UniqueFd in(::openat(sourceFolder, sourceName.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!in)
        return lastPosixError(text(sourcePath));
    struct stat opened {};
    if (::fstat(in.get(), &opened) != 0)
        return lastPosixError(text(sourcePath));
    if (!S_ISREG(opened.st_mode) || !sameItem(opened, st))
        return changedWhileCopying(sourcePath);

    UniqueFd out(::openat(destinationFolder, destinationName.constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out)
        return lastPosixError(text(destinationPath));
    DOZI_TRY(copyData(in.get(), sourcePath, out.get(), destinationPath, opened, context));
    DOZI_TRY(stopped(context.stop));
    copyOwner(out.get(), opened, context);
    DOZI_TRY(copyAttributes(in.get(), sourcePath, out.get(), destinationPath));
    DOZI_TRY(finish(out.get(), destinationPath, opened));
    return {};
}

Result<QList<QByteArray>> folderNames(int folder, const QByteArray& path)
{
    const int copy = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return lastPosixError(text(path));
    DIR* dir = ::fdopendir(copy);
    if (!dir) {
        const int saved = errno;
        ::close(copy);
        return Error::posix(saved, text(path));
    }
    ::rewinddir(dir);
    QList<QByteArray> names;
    for (;;) {
        errno = 0;
        const struct dirent* entry = ::readdir(dir);
        if (!entry) {
            const int saved = errno;
            ::closedir(dir);
            if (saved != 0)
                return Error::posix(saved, text(path));
            return names;
        }
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(name);
    }
}

// A file, a link or an entry that cannot be copied; folders are copied by copyFolder.
Status copyLeaf(int sourceFolder, const QByteArray& sourceName, const QByteArray& sourcePath, const struct stat& st,
                int destinationFolder, const QByteArray& destinationName, const QByteArray& destinationPath,
                Context& context);

Status copyFolder(int sourceFolder, const QByteArray& sourceName, const QByteArray& sourcePath, const struct stat& st,
                  int destinationFolder, const QByteArray& destinationName, const QByteArray& destinationPath,
                  Guards& guards, Context& context)
{
    if (guarded(guards, st))
        return intoItself();
    UniqueFd in(::openat(sourceFolder, sourceName.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!in)
        return lastPosixError(text(sourcePath));
    struct stat opened {};
    if (::fstat(in.get(), &opened) != 0)
        return lastPosixError(text(sourcePath));
    if (!sameItem(opened, st))
        return changedWhileCopying(sourcePath);

    // Owner-only until its children are in, whatever the source's mode.
    if (::mkdirat(destinationFolder, destinationName.constData(), 0700) != 0)
        return lastPosixError(text(destinationPath));
    UniqueFd out(::openat(destinationFolder, destinationName.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!out)
        return lastPosixError(text(destinationPath));
    if (guards.size() < 2) {
        struct stat made {};
        if (::fstat(out.get(), &made) != 0)
            return lastPosixError(text(destinationPath));
        guards.emplace_back(made.st_dev, made.st_ino);
    }

    auto names = folderNames(in.get(), sourcePath);
    DOZI_TRY(names);
    // Files and links are copied several at a time on the listing's threads; folders follow
    // here, one after another. The first failure in listing order is the copy's.
    struct Child {
        struct stat status {};
        std::optional<Error> error;
        bool folder = false;
    };
    std::vector<Child> children(size_t(names->size()));
    const std::function<void(size_t)> copyOne = [&](size_t i) {
        const QByteArray& name = (*names)[qsizetype(i)];
        Child& child = children[i];
        if (::fstatat(in.get(), name.constData(), &child.status, AT_SYMLINK_NOFOLLOW) != 0) {
            child.error = lastPosixError(text(join(sourcePath, name)));
            return;
        }
        child.folder = S_ISDIR(child.status.st_mode);
        if (child.folder)
            return;
        const Status copied = copyLeaf(in.get(), name, join(sourcePath, name), child.status, out.get(), name,
                                       join(destinationPath, name), context);
        if (!copied.ok())
            child.error = copied.error();
    };
    ListingWorkers::forEach(children.size(), copyOne, ListingWorkers::Grain::coarse);
    for (size_t i = 0; i < children.size(); ++i) {
        if (children[i].error)
            return *children[i].error;
        DOZI_TRY(stopped(context.stop));
        if (!children[i].folder)
            continue;
        const QByteArray& name = (*names)[qsizetype(i)];
        DOZI_TRY(copyFolder(in.get(), name, join(sourcePath, name), children[i].status, out.get(), name,
                            join(destinationPath, name), guards, context));
    }

    DOZI_TRY(stopped(context.stop));
    copyOwner(out.get(), opened, context);
    DOZI_TRY(copyAttributes(in.get(), sourcePath, out.get(), destinationPath));
    DOZI_TRY(finish(out.get(), destinationPath, opened));
    return {};
}

// Linux keeps no user.* attributes on symbolic links and their mode is fixed, so a link
// carries its target, its owner and its times.
Status copyLink(int sourceFolder, const QByteArray& sourceName, const QByteArray& sourcePath, const struct stat& st,
                int destinationFolder, const QByteArray& destinationName, const QByteArray& destinationPath,
                const Context& context)
{
    QByteArray target(std::max<qsizetype>(static_cast<qsizetype>(st.st_size) + 1, 256), '\0');
    for (;;) {
        const ssize_t n = ::readlinkat(sourceFolder, sourceName.constData(), target.data(), target.size());
        if (n < 0)
            return lastPosixError(text(sourcePath));
        if (n < target.size()) {
            target.truncate(n);
            break;
        }
        target.resize(target.size() * 2);
    }
    if (::symlinkat(target.constData(), destinationFolder, destinationName.constData()) != 0)
        return lastPosixError(text(destinationPath));
    if (st.st_uid != context.user || st.st_gid != context.group) {
        if (::fchownat(destinationFolder, destinationName.constData(), st.st_uid, st.st_gid, AT_SYMLINK_NOFOLLOW) != 0)
            (void)::fchownat(destinationFolder, destinationName.constData(), static_cast<uid_t>(-1), st.st_gid,
                             AT_SYMLINK_NOFOLLOW);
    }
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::utimensat(destinationFolder, destinationName.constData(), times, AT_SYMLINK_NOFOLLOW) != 0)
        return lastPosixError(text(destinationPath));
    return {};
}

Status copyLeaf(int sourceFolder, const QByteArray& sourceName, const QByteArray& sourcePath, const struct stat& st,
                int destinationFolder, const QByteArray& destinationName, const QByteArray& destinationPath,
                Context& context)
{
    DOZI_TRY(stopped(context.stop));
    switch (st.st_mode & S_IFMT) {
    case S_IFREG:
        return copyFile(sourceFolder, sourceName, sourcePath, st, destinationFolder, destinationName, destinationPath,
                        context);
    case S_IFLNK:
        return copyLink(sourceFolder, sourceName, sourcePath, st, destinationFolder, destinationName, destinationPath,
                        context);
    default:
        return Error::unsupported(
            QStringLiteral("“%1”: Dozi cannot copy sockets, devices or other special filesystem entries.").arg(text(sourcePath)));
    }
}

Status copyItem(int sourceFolder, const QByteArray& sourceName, const QByteArray& sourcePath,
                int destinationFolder, const QByteArray& destinationName, const QByteArray& destinationPath,
                Guards& guards, Context& context)
{
    struct stat st {};
    if (::fstatat(sourceFolder, sourceName.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return lastPosixError(text(sourcePath));
    if (S_ISDIR(st.st_mode))
        return copyFolder(sourceFolder, sourceName, sourcePath, st, destinationFolder, destinationName, destinationPath,
                          guards, context);
    return copyLeaf(sourceFolder, sourceName, sourcePath, st, destinationFolder, destinationName, destinationPath,
                    context);
}

Result<UniqueFd> openParent(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray parent = slash <= 0 ? QByteArray("/") : path.left(slash);
    UniqueFd fd(::open(parent.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!fd)
        return lastPosixError(text(parent));
    return fd;
}

Status removeEntry(int folder, const QByteArray& name, const QByteArray& path)
{
    struct stat st {};
    if (::fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? Status() : lastPosixError(text(path));
    if (S_ISDIR(st.st_mode)) {
        UniqueFd fd(::openat(folder, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd)
            return lastPosixError(text(path));
        if ((st.st_mode & 0700) != 0700 && ::fchmod(fd.get(), (st.st_mode & 07777) | 0700) != 0)
            return lastPosixError(text(path));
        auto names = folderNames(fd.get(), path);
        DOZI_TRY(names);
        for (const QByteArray& child : *names)
            DOZI_TRY(removeEntry(fd.get(), child, join(path, child)));
        if (::unlinkat(folder, name.constData(), AT_REMOVEDIR) != 0 && errno != ENOENT)
            return lastPosixError(text(path));
        return {};
    }
    if (::unlinkat(folder, name.constData(), 0) != 0 && errno != ENOENT)
        return lastPosixError(text(path));
    return {};
}

} // namespace

Status TreeCopy::remove(const QUrl& item)
{
    const QByteArray path = pathBytes(item);
    const QByteArray name = urlNameBytes(item);
    if (name.isEmpty() || name == "." || name == "..")
        return Error::posix(EINVAL, text(path));
    auto folder = openParent(path);
    DOZI_TRY(folder);
    return removeEntry(folder->get(), name, path);
}

Status TreeCopy::copy(const QUrl& source, const QUrl& destination, const CancellationFlag& stop)
{
    const QByteArray sourcePath = pathBytes(source);
    const QByteArray destinationPath = pathBytes(destination);
    const QByteArray sourceName = urlNameBytes(source);
    const QByteArray destinationName = urlNameBytes(destination);
    if (sourceName.isEmpty())
        return Error::posix(EINVAL, text(sourcePath));
    if (destinationName.isEmpty())
        return Error::posix(EINVAL, text(destinationPath));
    auto sourceFolder = openParent(sourcePath);
    DOZI_TRY(sourceFolder);
    auto destinationFolder = openParent(destinationPath);
    DOZI_TRY(destinationFolder);
    struct stat receiving {};
    if (::fstat(destinationFolder->get(), &receiving) != 0)
        return lastPosixError(text(destinationPath));
    Guards guards{{receiving.st_dev, receiving.st_ino}};
    Context context;
    context.stop = stop;
    return copyItem(sourceFolder->get(), sourceName, sourcePath, destinationFolder->get(), destinationName,
                    destinationPath, guards, context);
}

} // namespace dozi
