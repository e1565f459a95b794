/*
 * Decides which launch serves a data folder and lets the others hand it a message over a Unix
 * socket. One path derived from the folder names both the socket and the lock file beside it. An
 * flock on that file settles the role, so a claim ends with its process even after a crash. The
 * server keeps the lock descriptor until release or destruction; a client connects, sends and
 * waits for "OK" under one shared deadline. The object owns its descriptors and can only be moved.
 */
#include "platform/SingleInstance.h"

#include "common/Sha256.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace dozi {

namespace {

using Clock = std::chrono::steady_clock;

// A folder we made for ourselves: a real folder, owned by us, closed to everyone else.
bool isPrivateFolder(const QByteArray& path)
{
    struct stat status {};
    // lstat looks at a symbolic link itself, so a link to a folder fails the S_ISDIR test below.
    if (lstat(path.constData(), &status) != 0)
        return false;
    // No group or other bit may be set: 0700 & 077 is 0, while 0750 & 077 is 050 and is refused.
    return S_ISDIR(status.st_mode) && status.st_uid == geteuid() && (status.st_mode & 077) == 0;
}

int remainingMilliseconds(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Never negative, because poll takes a negative timeout as no limit; 0 makes it look once and
    // return.
    return left > 0 ? int(left) : 0;
}

bool waitFor(int descriptor, short events, Clock::time_point deadline)
{
    for (;;) {
        pollfd entry{descriptor, events, 0};
        const int ready = poll(&entry, 1, remainingMilliseconds(deadline));
        // poll also reports errors and hang-ups here, unasked; the caller's next send or recv then
        // meets the failure.
        if (ready > 0)
            return true;
        // A signal restarts the wait with the time left worked out anew, so interruptions do not
        // stretch the deadline.
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

int connectTo(const QByteArray& path)
{
    const int descriptor = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (descriptor < 0)
        return -1;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must be shorter than sun_path, which claim ensures by swapping a long one for a
    // /proc/self/fd path. The zeroed struct supplies the terminating null.
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    if (connect(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 || errno == EINPROGRESS)
        return descriptor;
    close(descriptor);
    return -1;
}

bool sendAll(int descriptor, const QByteArray& message, Clock::time_point deadline)
{
    qsizetype sent = 0;
    while (sent < message.size()) {
        if (!waitFor(descriptor, POLLOUT, deadline))
            return false;
        // With MSG_NOSIGNAL a peer that has closed gives an EPIPE error instead of a SIGPIPE,
        // which would end the process.
        const ssize_t wrote = ::send(descriptor, message.constData() + sent, size_t(message.size() - sent),
                                     MSG_NOSIGNAL);
        if (wrote < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        // After EAGAIN or EINTR wrote is -1: it counts as 0 bytes and the loop waits again.
        sent += std::max<ssize_t>(wrote, 0);
    }
    return true;
}

bool answered(int descriptor, const QByteArray& answer, Clock::time_point deadline)
{
    QByteArray received;
    // A stream may split the answer: "O" and then "K" takes two rounds. A peer that closes before
    // the full length counts as no answer.
    while (received.size() < answer.size()) {
        if (!waitFor(descriptor, POLLIN, deadline))
            return false;
        char buffer[16];
        const ssize_t got = recv(descriptor, buffer, sizeof(buffer), 0);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR))
            return false;
        received.append(buffer, std::max<ssize_t>(got, 0));
    }
    return received.startsWith(answer);
}

// Whether a running instance still holds the lock at `lockPath`.
bool lockHeld(const QByteArray& lockPath)
{
    const int lock = open(lockPath.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (lock < 0)
        return false;
    // This open has an flock state of its own, so it conflicts with the holder's. If the lock was
    // free, the close below gives it straight back.
    const bool held = flock(lock, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(lock);
    return held;
}

} // namespace

std::optional<QString> SingleInstance::socketPath(const QString& dataFolder, const QString& runtimeFolder,
                                                  const QString& temporaryFolder)
{
    QString folder = runtimeFolder;
    if (folder.isEmpty()) {
        folder = temporaryFolder + QStringLiteral("/dozi-%1").arg(geteuid());
        const QByteArray bytes = QFile::encodeName(folder);
        // A folder left by an earlier run is fine here; the check after this decides whether it
        // can be used.
        if (mkdir(bytes.constData(), 0700) != 0 && errno != EEXIST)
            return std::nullopt;
        if (!isPrivateFolder(bytes))
            return std::nullopt;
    }
    Sha256 hash;
    // Made absolute first, so a relative spelling gives the same name as the full path it stands
    // for.
    const QByteArray absolute = QFile::encodeName(QFileInfo(dataFolder).absoluteFilePath());
    hash.update(absolute.constData(), size_t(absolute.size()));
    return folder + QStringLiteral("/dozi-") + QString::fromLatin1(hash.finishText().left(16));
}

SingleInstance SingleInstance::claim(const std::optional<QString>& path)
{
    if (!path)
        return SingleInstance(Role::off, QString(), -1);
    const QByteArray lockPath = QFile::encodeName(*path + QStringLiteral(".lock"));
    const int lock = open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock < 0)
        return SingleInstance(Role::off, QString(), -1);
    Role role = Role::server;
    if (flock(lock, LOCK_EX | LOCK_NB) != 0) {
        // errno is read before close, which may overwrite it. Only EWOULDBLOCK means another
        // holder; other failures turn the feature off.
        role = errno == EWOULDBLOCK ? Role::client : Role::off;
        close(lock);
        if (role == Role::off)
            return SingleInstance(Role::off, QString(), -1);
    }
    // From here the instance owns the lock, so the early return below gives it up through the
    // destructor.
    SingleInstance instance(role, *path, role == Role::server ? lock : -1);
    // A socket's address holds at most 107 bytes: a longer one is reached through its folder,
    // held open for the life of the process.
    if (QFile::encodeName(*path).size() >= qsizetype(sizeof(sockaddr_un::sun_path))) {
        const QFileInfo info(*path);
        instance.folder_ = open(QFile::encodeName(info.path()).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (instance.folder_ < 0)
            return SingleInstance(Role::off, QString(), -1);
        // This address means something only in this process and only while folder_ stays open. The
        // lock file is reached through it too, as send appends ".lock" to path_.
        instance.path_ = QStringLiteral("/proc/self/fd/%1/%2").arg(instance.folder_).arg(info.fileName());
    }
    return instance;
}

SingleInstance SingleInstance::claimAlone(const std::optional<QString>& path)
{
    SingleInstance instance = claim(path);
    if (instance.role() == Role::client)
        return SingleInstance(Role::off, QString(), -1);
    return instance;
}

// The source is left with -1, so its destructor cannot close the descriptor and drop the lock that
// has moved here.
SingleInstance::SingleInstance(SingleInstance&& other) noexcept
    : role_(other.role_), path_(std::move(other.path_)), lock_(std::exchange(other.lock_, -1)),
      folder_(std::exchange(other.folder_, -1))
{
}

SingleInstance& SingleInstance::operator=(SingleInstance&& other) noexcept
{
    if (this != &other) {
        release();
        if (folder_ >= 0)
            close(folder_);
        role_ = other.role_;
        path_ = std::move(other.path_);
        lock_ = std::exchange(other.lock_, -1);
        folder_ = std::exchange(other.folder_, -1);
    }
    return *this;
}

SingleInstance::~SingleInstance()
{
    release();
    if (folder_ >= 0)
        close(folder_);
}

void SingleInstance::release()
{
    // Closing drops the flock, and the lock file stays on disk. folder_ stays open, so path()
    // still works; a second call does nothing.
    if (lock_ >= 0)
        close(std::exchange(lock_, -1));
}

SingleInstance::Delivery SingleInstance::send(const QByteArray& message, std::chrono::milliseconds timeout) const
{
    const auto deadline = Clock::now() + timeout;
    const QByteArray path = QFile::encodeName(path_);
    const QByteArray lockPath = QFile::encodeName(path_ + QStringLiteral(".lock"));
    // The holder of the lock may still be starting: try again until it listens, unless it
    // has given the lock up (it closed its socket first, as it quits).
    while (Clock::now() < deadline) {
        const int descriptor = connectTo(path);
        if (descriptor < 0) {
            // With the lock still held, a refused connection means "not yet": wait 50 ms and
            // retry, about 100 times at most within the default 5000 ms.
            if (!lockHeld(lockPath))
                return Delivery::noAnswer;
            usleep(50'000);
            continue;
        }
        const bool ok = sendAll(descriptor, message, deadline) && answered(descriptor, "OK", deadline);
        close(descriptor);
        return ok ? Delivery::delivered : Delivery::noAnswer;
    }
    return Delivery::noAnswer;
}

} // namespace dozi
