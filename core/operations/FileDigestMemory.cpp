#include "operations/FileDigestMemory.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <sys/vfs.h>
#include <unordered_map>

namespace dozi {

namespace {

// Local disk file systems whose writes through a shared mapping move the change time (they
// update the times on the first write fault); tmpfs, network and FUSE file systems do not
// promise that, so nothing of theirs is remembered.
bool localDiskType(unsigned long type)
{
    switch (type) {
    case 0xEF53UL:     // ext2, ext3, ext4
    case 0x58465342UL: // xfs
    case 0x9123683EUL: // btrfs
    case 0xF2F52010UL: // f2fs
        return true;
    default:
        return false;
    }
}

// The largest step between two change times the kernel gives a file: one tick of the
// coarse clock on nanosecond file systems, a second where the file system keeps whole
// seconds (ext4 with small inodes, whose times never carry nanoseconds).
qint64 timestampStepNanoseconds(const struct stat& status)
{
    if (status.st_ctim.tv_nsec == 0)
        return 2'000'000'000;
    static const qint64 tick = [] {
        struct timespec resolution {};
        if (::clock_getres(CLOCK_REALTIME_COARSE, &resolution) != 0)
            return qint64(10'000'000);
        return qint64(resolution.tv_sec) * 1'000'000'000 + resolution.tv_nsec;
    }();
    return 2 * tick + 1'000'000;
}

// The change time lies far enough in the past that any later write would give another one.
bool changeTimeSettled(const struct stat& status)
{
    struct timespec now {};
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0)
        return false;
    const qint64 elapsed = (qint64(now.tv_sec) - qint64(status.st_ctim.tv_sec)) * 1'000'000'000
                           + (qint64(now.tv_nsec) - qint64(status.st_ctim.tv_nsec));
    return elapsed > timestampStepNanoseconds(status);
}

// A read lease succeeds only while no one (this process included) has the file open for
// writing or mapped writable. Breaking it signals its holder: the signal is set to one
// whose default action is to be ignored, never the terminating SIGIO.
bool takeReadLease(int fd)
{
    if (::fcntl(fd, F_SETSIG, SIGURG) != 0)
        return false;
    return ::fcntl(fd, F_SETLEASE, F_RDLCK) == 0;
}

void dropLease(int fd) { (void)::fcntl(fd, F_SETLEASE, F_UNLCK); }


// The nanoseconds in 32 bits beside the seconds: an entry of key and digest then fits the
// allocator's 96-byte size, not its 112.
struct Key {
    quint64 device;
    quint64 inode;
    qint64 size;
    qint64 modifiedSeconds;
    qint64 changedSeconds;
    quint32 modifiedNanoseconds;
    quint32 changedNanoseconds;

    explicit Key(const struct stat& s)
        : device(quint64(s.st_dev)), inode(quint64(s.st_ino)), size(qint64(s.st_size)),
          modifiedSeconds(qint64(s.st_mtim.tv_sec)), changedSeconds(qint64(s.st_ctim.tv_sec)),
          modifiedNanoseconds(quint32(s.st_mtim.tv_nsec)), changedNanoseconds(quint32(s.st_ctim.tv_nsec))
    {
    }

    bool operator==(const Key&) const = default;
};
static_assert(sizeof(Key) == 48);

// Cheap and not throwing, so the map keeps no copy of each hash beside its entry.
struct KeyHash {
    size_t operator()(const Key& k) const noexcept
    {
        size_t h = std::hash<quint64>()(quint64(k.device));
        const auto mix = [&h](quint64 v) { h ^= std::hash<quint64>()(v) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
        mix(quint64(k.inode));
        mix(quint64(k.size));
        mix(quint64(k.changedNanoseconds));
        mix(quint64(k.modifiedNanoseconds));
        return h;
    }
};

// Bounded: past this many files the memory starts over (a later fingerprint just reads).
constexpr size_t capacity = 1 << 17;

// A SHA-256 digest as its bytes, half the room of its hex text and no allocation of its own:
// the memory holds one per file up to its capacity.
using RawDigest = std::array<char, 32>;

std::optional<RawDigest> rawDigest(const QByteArray& hex)
{
    if (hex.size() != 2 * qsizetype(sizeof(RawDigest)))
        return std::nullopt;
    const QByteArray bytes = QByteArray::fromHex(hex);
    // Only lower-case hex comes back as the same text.
    if (bytes.size() != qsizetype(sizeof(RawDigest)) || bytes.toHex() != hex)
        return std::nullopt;
    RawDigest raw;
    std::memcpy(raw.data(), bytes.constData(), raw.size());
    return raw;
}

struct Memory {
    std::mutex lock;
    std::unordered_map<Key, RawDigest, KeyHash> digests;
    std::unordered_map<dev_t, bool> localDisks; // per device: whether it is one of the above
};

Memory& memory()
{
    static Memory shared;
    return shared;
}

bool sameState(const struct stat& a, const struct stat& b) { return Key(a) == Key(b); }

bool remembersOn(int fd, dev_t device)
{
    Memory& m = memory();
    {
        const std::lock_guard<std::mutex> guard(m.lock);
        const auto known = m.localDisks.find(device);
        if (known != m.localDisks.end())
            return known->second;
    }
    struct statfs info {};
    if (::fstatfs(fd, &info) != 0)
        return false;
    const bool local = localDiskType(static_cast<unsigned long>(info.f_type));
    const std::lock_guard<std::mutex> guard(m.lock);
    m.localDisks.insert_or_assign(device, local);
    return local;
}

// The file is still in `status` and nobody has it open for writing.
bool unchangedWithoutWriter(int fd, const struct stat& status)
{
    if (!takeReadLease(fd))
        return false;
    struct stat now {};
    const bool same = ::fstat(fd, &now) == 0 && sameState(status, now);
    dropLease(fd);
    return same;
}

} // namespace

std::optional<QByteArray> FileDigestMemory::recall(int fd, const struct stat& status)
{
    RawDigest digest;
    {
        Memory& m = memory();
        const std::lock_guard<std::mutex> guard(m.lock);
        const auto found = m.digests.find(Key(status));
        if (found == m.digests.end())
            return std::nullopt;
        digest = found->second;
    }
    if (!unchangedWithoutWriter(fd, status))
        return std::nullopt;
    return QByteArray(digest.data(), qsizetype(digest.size())).toHex();
}

FileDigestMemory::Reading::Reading(int fd, const struct stat& status) : fd_(fd), status_(status)
{
    // From here nothing can write the file until the lease breaks; whether it is still in
    // `status` is checked once the read is done.
    leased_ = S_ISREG(status.st_mode) && remembersOn(fd, status.st_dev) && takeReadLease(fd);
}

FileDigestMemory::Reading::~Reading() { release(); }

void FileDigestMemory::Reading::release()
{
    if (leased_)
        dropLease(fd_);
    leased_ = false;
}

void FileDigestMemory::Reading::checkBlock()
{
    // A break in progress shows as the type the lease is being broken to.
    if (leased_ && ::fcntl(fd_, F_GETLEASE) != F_RDLCK)
        release();
}

void FileDigestMemory::Reading::finish(const QByteArray& digest, qint64 count)
{
    if (!leased_ || count != qint64(status_.st_size) || ::fcntl(fd_, F_GETLEASE) != F_RDLCK) {
        release();
        return;
    }
    struct stat after {};
    const bool unchanged = ::fstat(fd_, &after) == 0 && sameState(status_, after);
    // Settled while the lease still holds: nothing has written since the read began, and
    // any write after the lease is dropped gets a later change time.
    const bool remember = unchanged && changeTimeSettled(after);
    release();
    const std::optional<RawDigest> raw = remember ? rawDigest(digest) : std::nullopt;
    if (!raw)
        return;
    Memory& m = memory();
    const std::lock_guard<std::mutex> guard(m.lock);
    if (m.digests.size() >= capacity)
        m.digests.clear();
    m.digests.insert_or_assign(Key(status_), *raw);
}

FileDigestMemory::Renaming::Renaming(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return;
    if (::fstat(fd, &before_) != 0 || !S_ISREG(before_.st_mode) || !remembersOn(fd, before_.st_dev)
        || !takeReadLease(fd)) {
        ::close(fd);
        return;
    }
    fd_ = fd;
}

void FileDigestMemory::Renaming::renamed()
{
    if (fd_ < 0 || ::fcntl(fd_, F_GETLEASE) != F_RDLCK)
        return;
    struct stat after {};
    if (::fstat(fd_, &after) != 0)
        return;
    struct stat renamedOnly = before_;
    renamedOnly.st_ctim = after.st_ctim;
    if (!sameState(renamedOnly, after))
        return;
    Memory& m = memory();
    const std::lock_guard<std::mutex> guard(m.lock);
    const auto found = m.digests.find(Key(before_));
    if (found == m.digests.end())
        return;
    const RawDigest digest = found->second;
    // The rename moved the change time: the state the digest was kept under is gone for good.
    m.digests.erase(found);
    m.digests.insert_or_assign(Key(after), digest);
    after_ = after;
}

FileDigestMemory::Renaming::~Renaming()
{
    if (fd_ < 0)
        return;
    // Once the lease is gone a writer may write within the change time's step: the new
    // entry stays only if that step is over (any write then gets another change time) and
    // the lease was never taken away.
    const bool keep = after_ && ::fcntl(fd_, F_GETLEASE) == F_RDLCK && changeTimeSettled(*after_);
    dropLease(fd_);
    ::close(fd_);
    if (after_ && !keep) {
        Memory& m = memory();
        const std::lock_guard<std::mutex> guard(m.lock);
        m.digests.erase(Key(*after_));
    }
}

void FileDigestMemory::forgetAll()
{
    Memory& m = memory();
    const std::lock_guard<std::mutex> guard(m.lock);
    m.digests.clear();
}

} // namespace dozi
