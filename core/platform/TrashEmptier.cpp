#include "platform/TrashEmptier.h"

#include "platform/TrashLocations.h"
#include "platform/UniqueFd.h"

#include "common/FileUrl.h"

#include <QSet>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace dozi {

namespace {

const QByteArray infoSuffix = QByteArrayLiteral(".trashinfo");

QByteArray join(const QByteArray& folder, const QByteArray& name)
{
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

// The most characters of a name shown in a failure text; a longer one keeps its start and
// its end.
constexpr qsizetype shownNameLimit = 200;

QString shortened(const QByteArray& name)
{
    const QString full = displayPath(name);
    if (full.size() <= shownNameLimit)
        return full;
    const qsizetype head = (shownNameLimit - 1) / 2;
    const qsizetype tail = shownNameLimit - 1 - head;
    return full.left(head) + QChar(0x2026) + full.right(tail);
}

// A failure: the full path, for the report's record, and the error, whose text names the
// item as it is shown (its path inside the Trash, shortened) with the system's text.
struct Failure {
    QByteArray path;
    Error error;
};

Failure posixFailure(const QByteArray& path, const QByteArray& shown, int code)
{
    return Failure{path, Error::posix(code, shortened(shown))};
}

using Clock = std::chrono::steady_clock;
using Identity = QPair<quint64, quint64>;

// What the threads of one emptying share. Places are worked on one at a time, each by a
// thread of its own; only the place being waited for may count or report anything, so a
// thread left behind on a mount that stopped answering changes nothing once its call
// returns. Every call a place's thread makes here counts as an answer.
class Run {
public:
    enum class Wait { done, silent, outOfTime };

    bool going(int place)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return answered(place);
    }
    void fail(int place, const Failure& failure)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!answered(place))
            return;
        ++report_.failures;
        if (!report_.firstError) {
            report_.firstPath = QString::fromUtf8(failure.path);
            report_.firstError = failure.error;
        }
    }
    void removed(int place)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (answered(place))
            ++report_.removed;
    }
    // Whether a trash folder is seen for the first time (a bind mount shows one again); it
    // then counts as opened.
    bool firstVisit(int place, const Identity& identity)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!answered(place) || seen_.contains(identity))
            return false;
        seen_.insert(identity);
        ++report_.foldersOpened;
        return true;
    }

    void start(int place)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        active_ = place;
        done_ = false;
        lastAnswer_ = Clock::now();
    }
    void finished(int place)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (place != active_)
            return;
        done_ = true;
        changed_.notify_all();
    }
    // Waits until the active place is done, has been silent for `answer`, or the deadline.
    Wait wait(Clock::time_point deadline, Clock::duration answer)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            if (done_)
                return Wait::done;
            const Clock::time_point now = Clock::now();
            if (now - lastAnswer_ >= answer)
                return Wait::silent;
            if (now >= deadline)
                return Wait::outOfTime;
            changed_.wait_until(lock, std::min(deadline, lastAnswer_ + answer));
        }
    }
    // Leaves the active place behind; nothing it does counts any more.
    void leave(const QByteArray& place, bool outOfTime)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        active_ = -1;
        if (outOfTime)
            report_.timedOut = true;
        else
            report_.unanswered.push_back(place);
    }
    TrashEmptyingReport end()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        active_ = -1;
        return report_;
    }

private:
    bool answered(int place)
    {
        if (place != active_)
            return false;
        lastAnswer_ = Clock::now();
        return true;
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    TrashEmptyingReport report_;
    QSet<Identity> seen_;
    int active_ = -1;
    bool done_ = false;
    Clock::time_point lastAnswer_;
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
// Returns the error number of a failed listing, 0 otherwise.
int listNames(int folder, QList<QByteArray>& names)
{
    const int copy = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return errno;
    DIR* stream = ::fdopendir(copy);
    if (!stream) {
        const int code = errno;
        ::close(copy);
        return code;
    }
    ::rewinddir(stream);
    int code = 0;
    for (;;) {
        errno = 0;
        const struct dirent* entry = ::readdir(stream);
        if (!entry) {
            code = errno;
            break;
        }
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(stream);
    return code;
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

// Removes one item of a trash folder's files/ and, for a folder, everything in it, deepest
// first. The walk keeps its own stack (a tree of any depth neither grows the thread's stack
// nor holds one descriptor per level): only the deepest `openLimit` folders stay open, and
// a parent closed on the way down is opened again through ".." of its child, checked to be
// the very folder it was. Goes on after a failure, so as much as possible is removed;
// returns the first failure.
class TreeRemoval {
public:
    static constexpr qsizetype openLimit = 32;

    TreeRemoval(int files, const QByteArray& filesPath, const Mount& mount, std::function<bool()> going)
        : files_(files), filesPath_(filesPath), mount_(mount), going_(std::move(going))
    {
    }

    std::optional<Failure> remove(const QByteArray& item)
    {
        first_.reset();
        stack_.clear();
        if (going_())
            visit(files_, item);
        while (!stack_.empty()) {
            // Left behind: nothing more is removed.
            if (!going_())
                break;
            Frame& top = stack_.back();
            if (top.next < top.names.size()) {
                const QByteArray child = top.names[top.next++];
                visit(top.fd.get(), child);
                continue;
            }
            if (!leave())
                break;
        }
        stack_.clear();
        return std::exchange(first_, std::nullopt);
    }

private:
    struct Frame {
        QByteArray name;
        quint64 device = 0;
        quint64 inode = 0;
        UniqueFd fd;
        QList<QByteArray> names;
        qsizetype next = 0;
    };

    // The entry's path inside files/, and its full path.
    QByteArray inside(const QByteArray& name) const
    {
        QByteArray path;
        for (const Frame& frame : stack_)
            path += frame.name + '/';
        return path + name;
    }
    void fail(const QByteArray& name, int code)
    {
        if (first_)
            return;
        const QByteArray shown = inside(name);
        first_ = posixFailure(join(filesPath_, shown), shown, code);
    }

    // Removes a non-folder entry of `parent` at once, or enters a folder.
    void visit(int parent, const QByteArray& name)
    {
        struct statx sx {};
        if (::statx(parent, name.constData(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, statxFields, &sx) != 0) {
            if (errno != ENOENT)
                fail(name, errno);
            return;
        }
        // Something mounted inside the Trash belongs to another file system: never entered.
        if (onOtherMount(sx, mount_))
            return fail(name, EBUSY);
        if (!S_ISDIR(sx.stx_mode)) {
            // The look may have been answered only after this place was left behind.
            if (!going_())
                return;
            if (::unlinkat(parent, name.constData(), 0) != 0 && errno != ENOENT)
                fail(name, errno);
            return;
        }
        if (sx.stx_uid == ::geteuid() && (sx.stx_mode & S_IRWXU) != S_IRWXU)
            grantOwnerAccess(parent, name, sx.stx_mode);
        UniqueFd folder(::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!folder)
            return fail(name, errno);
        // The folder opened may have been swapped for a mount point since it was looked at.
        struct statx opened {};
        if (::statx(folder.get(), "", AT_EMPTY_PATH, statxFields, &opened) != 0)
            return fail(name, errno);
        if (onOtherMount(opened, mount_))
            return fail(name, EBUSY);

        Frame frame;
        frame.name = name;
        frame.device = deviceOf(opened);
        frame.inode = opened.stx_ino;
        if (const int code = listNames(folder.get(), frame.names))
            fail(name, code);
        frame.fd = std::move(folder);
        stack_.push_back(std::move(frame));
        if (stack_.size() > std::size_t(openLimit))
            stack_[stack_.size() - 1 - std::size_t(openLimit)].fd.reset();
    }

    // Removes the deepest folder, now as empty as it can be made, from its parent. False when
    // the parent can no longer be reached as the folder it was: the walk of this item stops.
    bool leave()
    {
        Frame& top = stack_.back();
        int parent = files_;
        if (stack_.size() > 1) {
            Frame& above = stack_[stack_.size() - 2];
            if (!above.fd && !reopen(top, above)) {
                // Whatever is left stays; the item is reported.
                const QByteArray name = top.name;
                stack_.pop_back();
                fail(name, ESTALE);
                return false;
            }
            parent = above.fd.get();
        }
        top.fd.reset();
        const QByteArray name = top.name;
        if (!going_()) {
            stack_.pop_back();
            return false;
        }
        if (::unlinkat(parent, name.constData(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
            const int code = errno;
            stack_.pop_back();
            fail(name, code);
            return true;
        }
        stack_.pop_back();
        return true;
    }

    static bool reopen(const Frame& child, Frame& parent)
    {
        UniqueFd up(::openat(child.fd.get(), "..", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!up)
            return false;
        struct statx sx {};
        if (::statx(up.get(), "", AT_EMPTY_PATH, statxFields, &sx) != 0 || deviceOf(sx) != parent.device
            || sx.stx_ino != parent.inode)
            return false;
        parent.fd = std::move(up);
        return true;
    }

    int files_;
    QByteArray filesPath_;
    Mount mount_;
    std::function<bool()> going_;
    std::vector<Frame> stack_;
    std::optional<Failure> first_;
};

// Whether nothing is left at `name` in the folder; anything that cannot be looked at may
// still be there.
bool isGone(int folder, const QByteArray& name)
{
    struct stat st {};
    return ::fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
}

// The item an info file's name stands for: "X.trashinfo" describes files/X, where X is one
// name, not empty and neither "." nor "..". Anything else is no info file to act on.
std::optional<QByteArray> itemOfInfo(const QByteArray& infoName)
{
    if (!infoName.endsWith(infoSuffix))
        return std::nullopt;
    const QByteArray item = infoName.chopped(infoSuffix.size());
    if (item.isEmpty() || item == "." || item == ".." || item.contains('/'))
        return std::nullopt;
    return item;
}

// The last part of a trash folder's path with one of its parts ("Trash/files"): what a
// failure of the folder itself shows.
QByteArray trashShown(const QByteArray& trashPath, const char* part)
{
    const QByteArray trimmed = trashPath.endsWith('/') ? trashPath.chopped(1) : trashPath;
    const QByteArray base = trimmed.mid(trimmed.lastIndexOf('/') + 1);
    return part ? join(base, part) : base;
}

class Emptying {
public:
    Emptying(std::shared_ptr<Run> run, int place) : run_(std::move(run)), place_(place) {}

    bool going() const { return run_->going(place_); }
    void fail(const Failure& failure) { run_->fail(place_, failure); }
    void fail(const QByteArray& path, const QByteArray& shown, int code) { fail(posixFailure(path, shown, code)); }
    void fail(const Error& error, const QByteArray& path) { fail(Failure{path, error}); }

    // Looks at `name` in `parent` as a trash folder and empties it when it is one of ours.
    void candidate(int parent, const QByteArray& name, const QByteArray& path)
    {
        if (!going())
            return;
        struct stat st {};
        if (::fstatat(parent, name.constData(), &st, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT) != 0) {
            if (errno != ENOENT && errno != ENOTDIR && errno != EACCES)
                fail(path, trashShown(path, nullptr), errno);
            return;
        }
        // A link, a file or someone else's folder is not a trash folder of ours: left alone.
        if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
            return;
        UniqueFd folder(::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!folder) {
            fail(path, trashShown(path, nullptr), errno);
            return;
        }
        struct statx sx {};
        if (::statx(folder.get(), "", AT_EMPTY_PATH, statxFields, &sx) != 0) {
            fail(path, trashShown(path, nullptr), errno);
            return;
        }
        if (!S_ISDIR(sx.stx_mode) || sx.stx_uid != ::geteuid())
            return;
        // A trash folder reached twice (a bind mount shows the same folder again) is emptied once.
        if (!run_->firstVisit(place_, Identity{deviceOf(sx), sx.stx_ino}))
            return;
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
        const QByteArray shared = TrashLocations::sharedTrashName();
        const QByteArray uid = TrashLocations::userFolderName();
        struct stat sharedStat {};
        if (going()
            && ::fstatat(topFd.get(), shared.constData(), &sharedStat, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT) == 0
            && S_ISDIR(sharedStat.st_mode) && (sharedStat.st_mode & S_ISVTX)) {
            UniqueFd sharedFd(::openat(topFd.get(), shared.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (sharedFd)
                candidate(sharedFd.get(), uid, join(join(top, shared), uid));
        }
        const QByteArray own = TrashLocations::ownTrashName();
        candidate(topFd.get(), own, join(top, own));
    }

private:
    // A part of a trash folder as opened: its descriptor, or why it could not be opened.
    struct Part {
        UniqueFd fd;
        int error = 0; // 0 when open; ENOENT when there is none
    };

    // Opens files/ or info/ of a trash folder without following a link; a missing one is
    // empty, any other failure is reported.
    Part part(int trash, const char* name, const QByteArray& path)
    {
        Part opened;
        opened.fd.reset(::openat(trash, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (opened.fd)
            return opened;
        opened.error = errno;
        if (opened.error != ENOENT)
            fail(join(path, name), trashShown(path, name), opened.error);
        return opened;
    }

    // The info files of a trash folder with the item each describes. An info file whose name
    // names no single item is reported and left alone.
    QList<QPair<QByteArray, QByteArray>> infoFiles(int info, const QByteArray& trashPath, bool reportMalformed)
    {
        const QByteArray infoPath = join(trashPath, "info");
        QList<QByteArray> names;
        if (const int code = listNames(info, names))
            fail(infoPath, trashShown(trashPath, "info"), code);
        QList<QPair<QByteArray, QByteArray>> described;
        for (const QByteArray& name : names) {
            if (!name.endsWith(infoSuffix))
                continue;
            if (const std::optional<QByteArray> item = itemOfInfo(name))
                described.push_back({name, *item});
            else if (reportMalformed)
                fail(Error::named(QStringLiteral("dozi.trash"), EINVAL,
                                  QStringLiteral("“%1”: This Trash info file names no item; it was left as it is.")
                                      .arg(shortened(join("info", name))),
                                  shortened(join("info", name))),
                     join(infoPath, name));
        }
        return described;
    }

    void removeInfo(int info, const QByteArray& name, const QByteArray& trashPath)
    {
        if (!going())
            return;
        if (::unlinkat(info, name.constData(), 0) != 0 && errno != ENOENT)
            fail(join(join(trashPath, "info"), name), join("info", name), errno);
    }

    // Each item with its info file first, the info file only once the item is gone; then
    // items without an info file; then info files whose item is missing. While files/
    // cannot be opened (other than by being absent) no info file is touched: its item may
    // still be there.
    void empty(int trash, const QByteArray& path, const Mount& mount)
    {
        const QByteArray filesPath = join(path, "files");
        Part files = part(trash, "files", path);
        Part info = part(trash, "info", path);
        const bool itemsGone = !files.fd && files.error == ENOENT;

        QSet<QByteArray> left; // items already reported, not tried a second time
        const std::function<bool()> going = [this] { return this->going(); };
        if (info.fd && (files.fd || itemsGone)) {
            for (const auto& [infoName, item] : infoFiles(info.fd.get(), path, true)) {
                if (!going())
                    return;
                if (files.fd) {
                    TreeRemoval removal(files.fd.get(), filesPath, mount, going);
                    std::optional<Failure> failure = removal.remove(item);
                    if (!failure && !isGone(files.fd.get(), item))
                        failure = posixFailure(join(filesPath, item), item, EEXIST);
                    if (failure) {
                        fail(*failure);
                        left.insert(item);
                        continue;
                    }
                }
                if (!going())
                    return;
                removeInfo(info.fd.get(), infoName, path);
                run_->removed(place_);
            }
        } else if (info.fd) {
            // files/ is there but unusable: report the info files that stay with it.
            (void)infoFiles(info.fd.get(), path, true);
        }
        if (files.fd) {
            QList<QByteArray> names;
            if (const int code = listNames(files.fd.get(), names))
                fail(filesPath, trashShown(path, "files"), code);
            TreeRemoval removal(files.fd.get(), filesPath, mount, going);
            for (const QByteArray& item : names) {
                if (!going())
                    return;
                if (left.contains(item))
                    continue;
                if (std::optional<Failure> failure = removal.remove(item))
                    fail(*failure);
                else
                    run_->removed(place_);
            }
        }
        if (info.fd && files.fd) {
            for (const auto& [infoName, item] : infoFiles(info.fd.get(), path, false)) {
                if (going() && isGone(files.fd.get(), item))
                    removeInfo(info.fd.get(), infoName, path);
            }
        }
    }

    std::shared_ptr<Run> run_;
    int place_;
};



// The home trash as the provider fills it: a link to a folder of ours is followed to it, any
// other link is a failure, never a success with nothing emptied.
void emptyHomeTrash(Emptying& emptying)
{
    const Result<QByteArray> folder = TrashLocations::homeTrashFolder();
    if (!folder.ok())
        emptying.fail(folder.error(), TrashLocations::homeTrashPath());
    const QByteArray home = folder.ok() ? *folder : QByteArray();
    const qsizetype slash = home.lastIndexOf('/');
    if (slash <= 0 || !emptying.going())
        return;
    const QByteArray parent = home.left(slash);
    UniqueFd parentFd(::open(parent.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (parentFd)
        emptying.candidate(parentFd.get(), home.mid(slash + 1), home);
    else if (errno != ENOENT && errno != ENOTDIR)
        emptying.fail(parent, parent, errno);
}

} // namespace

TrashEmptyingReport TrashEmptier::run()
{
    auto shared = std::make_shared<Run>();
    const Clock::time_point deadline = Clock::now() + limits_.whole;
    // Place 0 is the home trash, place i + 1 the mount top i.
    const int places = int(mountTops_.size()) + 1;
    for (int place = 0; place < places; ++place) {
        const QByteArray top = place == 0 ? QByteArray() : mountTops_[place - 1];
        const QByteArray named = place == 0 ? TrashLocations::homeTrashPath() : top;
        shared->start(place);
        auto work = [shared, place, top] {
            Emptying emptying(shared, place);
            if (place == 0)
                emptyHomeTrash(emptying);
            else
                emptying.mountTop(top);
            shared->finished(place);
        };
        try {
            std::thread(std::move(work)).detach();
        } catch (const std::system_error&) {
            // No thread to spare: the place is reported as left, not worked on.
            Emptying(shared, place).fail(named, named, EAGAIN);
            shared->finished(place);
        }
        const Run::Wait waited = shared->wait(deadline, limits_.answer);
        if (waited == Run::Wait::done)
            continue;
        shared->leave(named, waited == Run::Wait::outOfTime);
        if (waited == Run::Wait::outOfTime)
            break;
    }
    return shared->end();
}



} // namespace dozi
