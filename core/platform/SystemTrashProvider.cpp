#include "platform/SystemTrashProvider.h"

#include "common/FileUrl.h"
#include "platform/ExclusiveRename.h"
#include "platform/TrashLocations.h"
#include "platform/UniqueFd.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dozi {

namespace {

constexpr qsizetype maximumNameBytes = 255;
const QByteArray infoSuffix = QByteArrayLiteral(".trashinfo");

QString text(const QByteArray& path) { return displayPath(path); }

QByteArray join(const QByteArray& folder, const QByteArray& name)
{
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

QByteArray parentOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}


// A trash folder opened for use: its path and descriptors of its files/ and info/.
struct TrashFolder {
    QByteArray path;
    UniqueFd files;
    UniqueFd info;
    QByteArray topdir; // empty for the home trash, whose Path= lines are absolute
};

// Opens `name` in `parent` as a folder without following a link, creating it (0700) when
// it is missing.
Result<UniqueFd> openOrCreateFolder(int parent, const QByteArray& name, const QByteArray& path)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        UniqueFd fd(::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (fd)
            return fd;
        if (errno != ENOENT)
            return lastPosixError(text(path));
        if (::mkdirat(parent, name.constData(), 0700) != 0 && errno != EEXIST)
            return lastPosixError(text(path));
    }
    return Error::posix(ENOENT, text(path));
}

Status openFilesAndInfo(TrashFolder& trash, int trashFd)
{
    auto files = openOrCreateFolder(trashFd, "files", join(trash.path, "files"));
    DOZI_TRY(files);
    auto info = openOrCreateFolder(trashFd, "info", join(trash.path, "info"));
    DOZI_TRY(info);
    trash.files = std::move(*files);
    trash.info = std::move(*info);
    return {};
}

// A trash folder below a mount must be ours: a folder we own, reached without a link.
bool ownedByUs(int fd)
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

// Creates every missing folder of an absolute path with mode 0700.
Status makeFolders(const QByteArray& path)
{
    QByteArray built;
    for (const QByteArray& part : path.split('/')) {
        if (part.isEmpty())
            continue;
        built += '/' + part;
        if (::mkdir(built.constData(), 0700) != 0 && errno != EEXIST)
            return lastPosixError(text(built));
    }
    return {};
}

// The device of the nearest existing folder on the way to `path`.
bool deviceOfNearest(QByteArray path, dev_t* device)
{
    for (;;) {
        struct stat st {};
        if (::stat(path.constData(), &st) == 0) {
            *device = st.st_dev;
            return true;
        }
        if (path == "/")
            return false;
        path = parentOf(path);
    }
}

// The home trash when it shares the item's file system; nothing when it does not (a
// failure only when it should be used and cannot be set up).
Result<std::optional<TrashFolder>> homeTrash(dev_t device)
{
    const Result<QByteArray> folder = TrashLocations::homeTrashFolder();
    if (!folder.ok()) {
        // A refused link only matters to items that would go to the home trash.
        dev_t linkDevice = 0;
        const QByteArray link = TrashLocations::homeTrashPath();
        if (deviceOfNearest(parentOf(link), &linkDevice) && linkDevice == device)
            return folder.error();
        return std::optional<TrashFolder>{};
    }
    const QByteArray path = *folder;
    dev_t homeDevice = 0;
    if (path.isEmpty() || !deviceOfNearest(path, &homeDevice) || homeDevice != device)
        return std::optional<TrashFolder>{};
    // The folder is there for every item after the first: its missing parents are made only
    // when opening it finds it missing.
    UniqueFd trashFd(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!trashFd && errno == ENOENT) {
        DOZI_TRY(makeFolders(path));
        trashFd.reset(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    if (!trashFd)
        return lastPosixError(text(path));
    TrashFolder trash;
    trash.path = path;
    DOZI_TRY(openFilesAndInfo(trash, trashFd.get()));
    struct stat filesStatus {};
    if (::fstat(trash.files.get(), &filesStatus) != 0 || filesStatus.st_dev != device)
        return std::optional<TrashFolder>{}; // files/ leads elsewhere: use the mount's own trash
    return std::optional<TrashFolder>(std::move(trash));
}

} // namespace

// What trash() keeps between items, so that the items after the first need not set things
// up again: the home trash as the last item found it (used while the home trash path is
// the same, the item is on the same device, and the trash's files/ and info/ paths still
// lead to the folders held open), and the last item's folder, open.
class SystemTrashProvider::HomeTrashCache {
public:
    std::shared_ptr<const TrashFolder> usable(dev_t device)
    {
        const std::lock_guard<std::mutex> guard(lock_);
        if (!kept_ || device != device_ || TrashLocations::homeTrashPath() != asked_)
            return nullptr;
        if (!stillLeadsTo(join(kept_->path, "files"), files_) || !stillLeadsTo(join(kept_->path, "info"), info_)) {
            kept_.reset();
            return nullptr;
        }
        return kept_;
    }

    std::shared_ptr<const TrashFolder> keep(TrashFolder trash, dev_t device)
    {
        auto kept = std::make_shared<const TrashFolder>(std::move(trash));
        struct stat files {};
        struct stat info {};
        const std::lock_guard<std::mutex> guard(lock_);
        kept_.reset();
        if (::fstat(kept->files.get(), &files) == 0 && ::fstat(kept->info.get(), &info) == 0) {
            kept_ = kept;
            device_ = device;
            asked_ = TrashLocations::homeTrashPath();
            files_ = files;
            info_ = info;
        }
        return kept;
    }

    // The folder `parent` names, open: the one opened for the previous item while the path
    // still leads to it (items of one folder come one after another), else opened anew.
    Result<std::shared_ptr<const UniqueFd>> parentFolder(const QByteArray& parent)
    {
        {
            const std::lock_guard<std::mutex> guard(lock_);
            if (parentFd_ && parent == parentPath_ && stillLeadsTo(parent, parentStatus_))
                return parentFd_;
        }
        auto fd = std::make_shared<const UniqueFd>(::open(parent.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!*fd)
            return lastPosixError(text(parent));
        struct stat status {};
        const std::lock_guard<std::mutex> guard(lock_);
        parentFd_.reset();
        if (::fstat(fd->get(), &status) == 0) {
            parentFd_ = fd;
            parentPath_ = parent;
            parentStatus_ = status;
        }
        return fd;
    }

private:
    static bool stillLeadsTo(const QByteArray& path, const struct stat& held)
    {
        struct stat now {};
        return ::stat(path.constData(), &now) == 0 && now.st_dev == held.st_dev && now.st_ino == held.st_ino;
    }

    std::mutex lock_;
    std::shared_ptr<const TrashFolder> kept_;
    dev_t device_ = 0;
    QByteArray asked_;
    struct stat files_ {};
    struct stat info_ {};
    std::shared_ptr<const UniqueFd> parentFd_;
    QByteArray parentPath_;
    struct stat parentStatus_ {};
};

namespace {

// The top folder of the mount that holds `folder` (a resolved path on `device`).
Result<QByteArray> topFolder(QByteArray folder, dev_t device)
{
    struct stat st {};
    if (::stat(folder.constData(), &st) != 0)
        return lastPosixError(text(folder));
    if (st.st_dev != device)
        return Error::posix(EXDEV, text(folder));
    while (folder != "/") {
        const QByteArray up = parentOf(folder);
        if (::stat(up.constData(), &st) != 0 || st.st_dev != device)
            break;
        folder = up;
    }
    return folder;
}

Result<TrashFolder> mountTrash(const QByteArray& topdir)
{
    UniqueFd top(::open(topdir.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!top)
        return lastPosixError(text(topdir));
    const QByteArray shared = TrashLocations::sharedTrashName();
    const QByteArray uid = TrashLocations::userFolderName();

    // $topdir/.Trash/$uid, only under an administrator-made sticky .Trash that is no link.
    struct stat sharedStat {};
    if (::fstatat(top.get(), shared.constData(), &sharedStat, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(sharedStat.st_mode)
        && (sharedStat.st_mode & S_ISVTX)) {
        UniqueFd sharedFd(::openat(top.get(), shared.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (sharedFd) {
            const QByteArray path = join(join(topdir, shared), uid);
            auto own = openOrCreateFolder(sharedFd.get(), uid, path);
            if (own.ok() && ownedByUs(own->get())) {
                TrashFolder trash;
                trash.path = path;
                trash.topdir = topdir;
                if (openFilesAndInfo(trash, own->get()).ok())
                    return trash;
            }
        }
    }

    const QByteArray ownName = TrashLocations::ownTrashName();
    const QByteArray path = join(topdir, ownName);
    auto own = openOrCreateFolder(top.get(), ownName, path);
    DOZI_TRY(own);
    if (!ownedByUs(own->get()))
        return Error::posix(EPERM, text(path));
    TrashFolder trash;
    trash.path = path;
    trash.topdir = topdir;
    DOZI_TRY(openFilesAndInfo(trash, own->get()));
    return trash;
}

// Cuts a UTF-8 text to at most `bytes` bytes without splitting a character.
QByteArray cutUtf8(const QByteArray& value, qsizetype bytes)
{
    if (value.size() <= bytes)
        return value;
    qsizetype end = bytes;
    while (end > 0 && (static_cast<unsigned char>(value[end]) & 0xC0) == 0x80)
        --end;
    return value.left(end);
}

// The n-th name tried in the trash: the item's own name, then "name 2", "name 3"... with a
// file's extension kept at the end ("report 2.pdf"), shortened so that the info file's
// name (name + ".trashinfo") stays within the file system's 255 bytes.
QByteArray trashName(const QByteArray& name, int n)
{
    QByteArray stem = name;
    QByteArray extension;
    const qsizetype dot = name.lastIndexOf('.');
    if (dot > 0 && dot < name.size() - 1) {
        stem = name.left(dot);
        extension = name.mid(dot);
    }
    const QByteArray number = n == 1 ? QByteArray() : " " + QByteArray::number(n);
    const qsizetype room = maximumNameBytes - infoSuffix.size();
    if (stem.size() + number.size() + extension.size() > room) {
        if (extension.size() + number.size() >= room)
            extension.clear();
        stem = cutUtf8(stem, room - number.size() - extension.size());
    }
    return stem + number + extension;
}

QByteArray infoText(const QByteArray& path)
{
    char date[32] = {};
    const time_t now = ::time(nullptr);
    struct tm local {};
    ::localtime_r(&now, &local);
    ::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    return "[Trash Info]\nPath=" + path.toPercentEncoding("/") + "\nDeletionDate=" + QByteArray(date) + "\n";
}

Status writeAll(int fd, const QByteArray& data, const QByteArray& path)
{
    const char* p = data.constData();
    size_t left = static_cast<size_t>(data.size());
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return lastPosixError(text(path));
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return {};
}

// A mount whose top folder holds no Trash we may use (read-only, not ours, or one that
// leads to another file system).
Error noTrash(const QByteArray& name)
{
    return Error::unavailable(QStringLiteral("“%1” can’t be moved to the Trash because its volume has no Trash.")
                                  .arg(displayPath(name)));
}

std::function<void(const QByteArray&)>& infoWrittenObserver()
{
    static std::function<void(const QByteArray&)> observer;
    return observer;
}

// The trash an item of `parent` goes to, and the Path= its info file records.
struct Located {
    std::shared_ptr<const TrashFolder> trash;
    QByteArray recorded;
};

// The path without links of the folder open as `fd`: the kernel keeps it with the open
// folder, so one readlink of its descriptor answers what resolving each component would.
Result<QByteArray> resolvedFolder(int fd, const QByteArray& path)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char resolved[PATH_MAX];
    const ssize_t length = ::readlink(link, resolved, sizeof resolved);
    if (length > 0 && length < ssize_t(sizeof resolved) && resolved[0] == '/') {
        QByteArray answer(resolved, length);
        // A folder removed meanwhile, or /proc missing: the slow way decides.
        if (!answer.endsWith(" (deleted)"))
            return answer;
    }
    char slow[PATH_MAX];
    if (!::realpath(path.constData(), slow))
        return lastPosixError(text(path));
    return QByteArray(slow);
}

Result<Located> locate(const QByteArray& parent, int parentFd, const QByteArray& name, dev_t device,
                       SystemTrashProvider::HomeTrashCache& cache)
{
    const Result<QByteArray> realParent = parentFd >= 0 ? resolvedFolder(parentFd, parent) : [&]() -> Result<QByteArray> {
        char resolved[PATH_MAX];
        if (!::realpath(parent.constData(), resolved))
            return lastPosixError(text(parent));
        return QByteArray(resolved);
    }();
    DOZI_TRY(realParent);
    const QByteArray original = join(*realParent, name);

    Located located;
    located.trash = cache.usable(device);
    if (!located.trash) {
        auto home = homeTrash(device);
        DOZI_TRY(home);
        if (home->has_value())
            located.trash = cache.keep(std::move(**home), device);
    }
    if (!located.trash) {
        auto topdir = topFolder(*realParent, device);
        DOZI_TRY(topdir);
        auto mount = mountTrash(*topdir);
        if (!mount.ok())
            return noTrash(name);
        located.trash = std::make_shared<const TrashFolder>(std::move(*mount));
    }

    // Path= is absolute in the home trash and relative to the mount's top elsewhere.
    located.recorded = original;
    const QByteArray& topdir = located.trash->topdir;
    if (!topdir.isEmpty())
        located.recorded = topdir == "/" ? original.mid(1) : original.mid(topdir.size() + 1);
    return located;
}

// Whether the info file is one written for an item recorded as `recorded`: it names that
// path, or it is the start of such a file, cut short by a stop while it was being written
// (an empty file included).
bool writtenFor(int infoFolder, const QByteArray& infoName, const QByteArray& recorded)
{
    UniqueFd fd(::openat(infoFolder, infoName.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd)
        return false;
    char buffer[8192];
    ssize_t n;
    do {
        n = ::read(fd.get(), buffer, sizeof buffer);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return false;
    const QByteArray text(buffer, n);
    const QByteArray head = "[Trash Info]\nPath=" + recorded.toPercentEncoding("/") + "\n";
    return head.startsWith(text) || text.startsWith(head);
}

} // namespace

SystemTrashProvider::SystemTrashProvider() : homeTrash_(std::make_unique<HomeTrashCache>()) {}

SystemTrashProvider::~SystemTrashProvider() = default;

void SystemTrashProvider::setInfoWrittenObserver(std::function<void(const QByteArray&)> observer)
{
    infoWrittenObserver() = std::move(observer);
}

Result<bool> SystemTrashProvider::discardUnfinishedEntry(const QUrl& url)
{
    const QByteArray path = pathBytes(url);
    const QByteArray name = urlNameBytes(url);
    if (!path.startsWith('/') || name.isEmpty() || name == "." || name == "..")
        return Error::posix(EINVAL, text(path));
    struct stat item {};
    if (::lstat(path.constData(), &item) != 0)
        return false;  // the item left: whatever the Trash holds is its own
    auto located = locate(parentOf(path), -1, name, item.st_dev, *homeTrash_);
    DOZI_TRY(located);
    const TrashFolder& trash = *located->trash;
    // The names trash() tries, in its order: an unfinished entry lies before the first
    // name whose info slot is free.
    QByteArray previous;
    for (int n = 1; n < 100000; ++n) {
        const QByteArray candidate = trashName(name, n);
        if (candidate == previous)
            break;
        previous = candidate;
        const QByteArray infoName = candidate + infoSuffix;
        struct stat info {};
        if (::fstatat(trash.info.get(), infoName.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            return errno == ENOENT ? Result<bool>(false) : Result<bool>(lastPosixError(text(infoName)));
        if (!S_ISREG(info.st_mode) || !writtenFor(trash.info.get(), infoName, located->recorded))
            continue;
        struct stat entry {};
        if (::fstatat(trash.files.get(), candidate.constData(), &entry, AT_SYMLINK_NOFOLLOW) == 0
            || errno != ENOENT)
            continue;
        if (::unlinkat(trash.info.get(), infoName.constData(), 0) != 0)
            return lastPosixError(text(infoName));
        return true;
    }
    return false;
}



Result<QUrl> SystemTrashProvider::trash(const QUrl& url)
{
    return trashWhenReady(url, [](const QUrl&) { return Status(); });
}

Result<QUrl> SystemTrashProvider::trashWhenReady(const QUrl& url, const Ready& ready)
{
    const QByteArray path = pathBytes(url);
    const QByteArray name = urlNameBytes(url);
    if (!path.startsWith('/') || name.isEmpty() || name == "." || name == "..")
        return Error::posix(EINVAL, text(path));

    const QByteArray parent = parentOf(path);
    const Result<std::shared_ptr<const UniqueFd>> parentFolder = homeTrash_->parentFolder(parent);
    DOZI_TRY(parentFolder);
    const UniqueFd& parentFd = **parentFolder;
    struct stat item {};
    if (::fstatat(parentFd.get(), name.constData(), &item, AT_SYMLINK_NOFOLLOW) != 0)
        return lastPosixError(text(path));

    auto located = locate(parent, parentFd.get(), name, item.st_dev, *homeTrash_);
    DOZI_TRY(located);
    const TrashFolder& trash = *located->trash;
    const QByteArray& recorded = located->recorded;
    const QByteArray info = infoText(recorded);

    const QByteArray filesPath = join(trash.path, "files");
    const QByteArray infoPath = join(trash.path, "info");
    QByteArray previous;
    for (int n = 1; n < 100000; ++n) {
        const QByteArray candidate = trashName(name, n);
        if (candidate == previous)
            break; // shortening left no room for a number
        previous = candidate;
        const QByteArray infoName = candidate + infoSuffix;
        UniqueFd infoFd(::openat(trash.info.get(), infoName.constData(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!infoFd) {
            if (errno == EEXIST)
                continue;
            return lastPosixError(text(join(infoPath, infoName)));
        }
        Status written = writeAll(infoFd.get(), info, join(infoPath, infoName));
        if (written.ok() && ::fsync(infoFd.get()) != 0)
            written = lastPosixError(text(join(infoPath, infoName)));
        infoFd.reset();
        if (!written.ok()) {
            ::unlinkat(trash.info.get(), infoName.constData(), 0);
            return written.error();
        }
        if (const auto observer = infoWrittenObserver())
            observer(join(infoPath, infoName));
        if (Status status = ready(fileUrlFromBytes(join(filesPath, candidate))); !status.ok()) {
            ::unlinkat(trash.info.get(), infoName.constData(), 0);
            return status.error();
        }
        const int saved = exclusiveRenameAt(parentFd.get(), name.constData(), trash.files.get(), candidate.constData());
        if (saved == 0)
            return fileUrlFromBytes(join(filesPath, candidate));
        ::unlinkat(trash.info.get(), infoName.constData(), 0);
        if (saved == EXDEV)
            return noTrash(name);
        if (saved != EEXIST)
            return Error::posix(saved, text(path));
    }
    return Error::posix(EEXIST, text(filesPath));
}

Status SystemTrashProvider::removeTrashInfo(const QUrl& trashedLocation)
{
    const QByteArray path = pathBytes(trashedLocation);
    const QByteArray name = urlNameBytes(trashedLocation);
    const QByteArray files = parentOf(path);
    if (name.isEmpty() || !files.endsWith("/files"))
        return Error::posix(EINVAL, text(path));
    // Only a missing entry proves the item has left: one that cannot be inspected may be there.
    struct stat st {};
    if (::lstat(path.constData(), &st) == 0)
        return Error::posix(EEXIST, text(path));
    if (errno != ENOENT)
        return lastPosixError(text(path));
    const QByteArray info = join(join(parentOf(files), "info"), name + infoSuffix);
    if (::unlink(info.constData()) != 0 && errno != ENOENT)
        return lastPosixError(text(info));
    return {};
}

Result<QByteArray> SystemTrashProvider::preparedHomeTrashFiles()
{
    const Result<QByteArray> folder = TrashLocations::homeTrashFolder();
    DOZI_TRY(folder);
    const QByteArray path = *folder;
    if (path.isEmpty())
        return Error::posix(ENOENT, QStringLiteral("Trash"));
    UniqueFd trashFd(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!trashFd && errno == ENOENT) {
        DOZI_TRY(makeFolders(path));
        trashFd.reset(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    if (!trashFd)
        return lastPosixError(text(path));
    TrashFolder trash;
    trash.path = path;
    DOZI_TRY(openFilesAndInfo(trash, trashFd.get()));
    return join(path, "files");
}


} // namespace dozi
