#include "platform/TrashEmptier.h"

#include "platform/SystemTrashProvider.h"
#include "platform/UniqueFd.h"

#include <QFile>
#include <QSet>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <utility>

namespace dozi {

namespace {

const QByteArray infoSuffix = QByteArrayLiteral(".trashinfo");

QByteArray join(const QByteArray& folder, const QByteArray& name)
{
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

// The first failure inside one item: where it happened and why.
struct Failure {
    QByteArray path;
    Error error;
};

// The mount a folder belongs to; entries on any other mount are never entered or removed.
struct Mount {
    quint64 device = 0;
    std::optional<quint64> id;
};

quint64 deviceOf(const struct statx& sx)
{
    return (static_cast<quint64>(sx.stx_dev_major) << 32) | sx.stx_dev_minor;
}

bool isMountRoot(const struct statx& sx)
{
    return (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT);
}

bool onOtherMount(const struct statx& sx, const Mount& mount)
{
    if (deviceOf(sx) != mount.device || isMountRoot(sx))
        return true;
    return mount.id && (sx.stx_mask & STATX_MNT_ID) && sx.stx_mnt_id != *mount.id;
}

constexpr unsigned statxFields = STATX_TYPE | STATX_MODE | STATX_UID | STATX_INO | STATX_MNT_ID;

// The names in an open folder, "." and ".." left out. The folder's descriptor stays open.
std::optional<Failure> listNames(int folder, const QByteArray& path, QList<QByteArray>& names)
{
    const int copy = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return Failure{path, lastPosixError(QString::fromUtf8(path))};
    DIR* stream = ::fdopendir(copy);
    if (!stream) {
        const Error error = lastPosixError(QString::fromUtf8(path));
        ::close(copy);
        return Failure{path, error};
    }
    ::rewinddir(stream);
    std::optional<Failure> failure;
    for (;;) {
        errno = 0;
        const struct dirent* entry = ::readdir(stream);
        if (!entry) {
            if (errno != 0)
                failure = Failure{path, lastPosixError(QString::fromUtf8(path))};
            break;
        }
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(stream);
    return failure;
}

// A folder of ours without full owner access (a read-only tree, such as a module cache)
// is opened up before its entries are removed; it is about to go anyway. The mode is set
// through the pinned folder itself, so no link is followed. When it cannot be done, the
// removal reports the folder.
void grantOwnerAccess(int parent, const QByteArray& name, mode_t mode)
{
    UniqueFd pinned(::openat(parent, name.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!pinned)
        return;
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(pinned.get());
    (void)::chmod(self.constData(), (mode & 07777) | S_IRWXU);
}

// Removes one entry of an open folder and, for a folder, everything in it first. Goes on
// after a failure, so as much as possible is removed; returns the first failure.
std::optional<Failure> removeEntry(int parent, const QByteArray& name, const QByteArray& path, const Mount& mount)
{
    const auto failed = [&path](int code) { return Failure{path, Error::posix(code, QString::fromUtf8(path))}; };
    struct statx sx {};
    if (::statx(parent, name.constData(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, statxFields, &sx) != 0)
        return errno == ENOENT ? std::nullopt : std::optional(failed(errno));
    // Something mounted inside the Trash belongs to another file system: never entered.
    if (onOtherMount(sx, mount))
        return failed(EBUSY);
    if (!S_ISDIR(sx.stx_mode)) {
        if (::unlinkat(parent, name.constData(), 0) != 0 && errno != ENOENT)
            return failed(errno);
        return std::nullopt;
    }

    if (sx.stx_uid == ::geteuid() && (sx.stx_mode & S_IRWXU) != S_IRWXU)
        grantOwnerAccess(parent, name, sx.stx_mode);
    UniqueFd folder(::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder)
        return failed(errno);
    // The folder opened may have been swapped for a mount point since it was looked at.
    struct statx opened {};
    if (::statx(folder.get(), "", AT_EMPTY_PATH, statxFields, &opened) != 0)
        return failed(errno);
    if (onOtherMount(opened, mount))
        return failed(EBUSY);

    QList<QByteArray> names;
    std::optional<Failure> first = listNames(folder.get(), path, names);
    for (const QByteArray& child : names) {
        std::optional<Failure> failure = removeEntry(folder.get(), child, join(path, child), mount);
        if (failure && !first)
            first = std::move(failure);
    }
    folder.reset();
    if (::unlinkat(parent, name.constData(), AT_REMOVEDIR) != 0 && errno != ENOENT && !first)
        first = failed(errno);
    return first;
}

// Whether nothing is left at `name` in the folder; anything that cannot be looked at may
// still be there.
bool isGone(int folder, const QByteArray& name)
{
    struct stat st {};
    return ::fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
}

class Emptying {
public:
    TrashEmptyingReport report;

    void fail(const Failure& failure)
    {
        ++report.failures;
        if (!report.firstError) {
            report.firstPath = QString::fromUtf8(failure.path);
            report.firstError = failure.error;
        }
    }
    void fail(const QByteArray& path, int code) { fail(Failure{path, Error::posix(code, QString::fromUtf8(path))}); }

    // Looks at `name` in `parent` as a trash folder and empties it when it is one of ours.
    void candidate(int parent, const QByteArray& name, const QByteArray& path)
    {
        struct stat st {};
        if (::fstatat(parent, name.constData(), &st, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT) != 0) {
            if (errno != ENOENT && errno != ENOTDIR && errno != EACCES)
                fail(path, errno);
            return;
        }
        // A link, a file or someone else's folder is not a trash folder of ours: left alone.
        if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
            return;
        UniqueFd folder(::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!folder) {
            fail(path, errno);
            return;
        }
        struct statx sx {};
        if (::statx(folder.get(), "", AT_EMPTY_PATH, statxFields, &sx) != 0) {
            fail(path, errno);
            return;
        }
        if (!S_ISDIR(sx.stx_mode) || sx.stx_uid != ::geteuid())
            return;
        // A trash folder reached twice (a bind mount shows the same folder again) is emptied once.
        const QPair<quint64, quint64> identity{deviceOf(sx), sx.stx_ino};
        if (seen_.contains(identity))
            return;
        seen_.insert(identity);
        ++report.foldersOpened;
        Mount mount{deviceOf(sx), std::nullopt};
        if (sx.stx_mask & STATX_MNT_ID)
            mount.id = sx.stx_mnt_id;
        empty(folder.get(), path, mount);
    }

    void mountTop(const QByteArray& top)
    {
        // A top that cannot be searched (or is gone) holds no trash we could empty.
        UniqueFd topFd(::open(top.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!topFd)
            return;
        const QByteArray uid = QByteArray::number(static_cast<qulonglong>(::geteuid()));
        struct stat shared {};
        if (::fstatat(topFd.get(), ".Trash", &shared, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT) == 0
            && S_ISDIR(shared.st_mode) && (shared.st_mode & S_ISVTX)) {
            UniqueFd sharedFd(::openat(topFd.get(), ".Trash", O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (sharedFd)
                candidate(sharedFd.get(), uid, join(join(top, ".Trash"), uid));
        }
        candidate(topFd.get(), ".Trash-" + uid, join(top, ".Trash-" + uid));
    }

private:
    // Opens files/ or info/ of a trash folder; a missing one is empty.
    std::optional<UniqueFd> part(int trash, const char* name, const QByteArray& path)
    {
        UniqueFd fd(::openat(trash, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (fd)
            return fd;
        if (errno != ENOENT)
            fail(path, errno);
        return std::nullopt;
    }

    QList<QByteArray> infoNames(int info, const QByteArray& infoPath)
    {
        QList<QByteArray> names;
        if (std::optional<Failure> failure = listNames(info, infoPath, names))
            fail(*failure);
        QList<QByteArray> items;
        for (const QByteArray& name : names)
            if (name.endsWith(infoSuffix) && name.size() > infoSuffix.size())
                items.push_back(name);
        return items;
    }

    void removeInfo(int info, const QByteArray& name, const QByteArray& infoPath)
    {
        if (::unlinkat(info, name.constData(), 0) != 0 && errno != ENOENT)
            fail(join(infoPath, name), errno);
    }

    // Each item with its info file first, the info file only once the item is gone; then
    // items without an info file; then info files whose item is missing.
    void empty(int trash, const QByteArray& path, const Mount& mount)
    {
        const QByteArray filesPath = join(path, "files");
        const QByteArray infoPath = join(path, "info");
        std::optional<UniqueFd> files = part(trash, "files", filesPath);
        std::optional<UniqueFd> info = part(trash, "info", infoPath);

        QSet<QByteArray> left;  // items already reported, not tried a second time
        if (info) {
            for (const QByteArray& infoName : infoNames(info->get(), infoPath)) {
                const QByteArray item = infoName.chopped(infoSuffix.size());
                if (files) {
                    std::optional<Failure> failure = removeEntry(files->get(), item, join(filesPath, item), mount);
                    if (!failure && !isGone(files->get(), item))
                        failure = Failure{join(filesPath, item), Error::posix(EEXIST, QString::fromUtf8(join(filesPath, item)))};
                    if (failure) {
                        fail(*failure);
                        left.insert(item);
                        continue;
                    }
                }
                removeInfo(info->get(), infoName, infoPath);
                ++report.removed;
            }
        }
        if (files) {
            QList<QByteArray> names;
            if (std::optional<Failure> failure = listNames(files->get(), filesPath, names))
                fail(*failure);
            for (const QByteArray& item : names) {
                if (left.contains(item))
                    continue;
                if (std::optional<Failure> failure = removeEntry(files->get(), item, join(filesPath, item), mount))
                    fail(*failure);
                else
                    ++report.removed;
            }
        }
        if (info && files) {
            for (const QByteArray& infoName : infoNames(info->get(), infoPath)) {
                if (isGone(files->get(), infoName.chopped(infoSuffix.size())))
                    removeInfo(info->get(), infoName, infoPath);
            }
        }
    }

    QSet<QPair<quint64, quint64>> seen_;
};

int octalDigit(char c) { return c >= '0' && c <= '7' ? c - '0' : -1; }

QByteArray unescapeMountField(const QByteArray& field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && octalDigit(field[i + 1]) >= 0
            && octalDigit(field[i + 2]) >= 0 && octalDigit(field[i + 3]) >= 0) {
            out += static_cast<char>(octalDigit(field[i + 1]) * 64 + octalDigit(field[i + 2]) * 8
                                     + octalDigit(field[i + 3]));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

} // namespace

TrashEmptyingReport TrashEmptier::run()
{
    Emptying emptying;
    const QByteArray home = SystemTrashProvider::homeTrashPath();
    const qsizetype slash = home.lastIndexOf('/');
    if (slash > 0) {
        const QByteArray parent = home.left(slash);
        UniqueFd parentFd(::open(parent.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (parentFd)
            emptying.candidate(parentFd.get(), home.mid(slash + 1), home);
        else if (errno != ENOENT && errno != ENOTDIR)
            emptying.fail(parent, errno);
    }
    for (const QByteArray& top : mountTops_)
        emptying.mountTop(top);
    return emptying.report;
}

QList<QByteArray> TrashEmptier::parseMountInfo(const QByteArray& text)
{
    QList<QByteArray> points;
    for (const QByteArray& line : text.split('\n')) {
        // "36 35 98:0 /mnt1 /mnt/parent rw,noatime master:1 - ext3 /dev/root rw": the fifth
        // field is the mount point.
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() > 4 && fields[4].startsWith('/'))
            points.push_back(unescapeMountField(fields[4]));
    }
    return points;
}

QList<QByteArray> TrashEmptier::mountPoints()
{
    QFile file(QStringLiteral("/proc/self/mountinfo"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return parseMountInfo(file.readAll());
}

} // namespace dozi
