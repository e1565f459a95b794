#include "operations/OperationFiles.h"

#include <QHash>

#include "common/FileUrl.h"
#include "common/Sha256.h"
#include "operations/FileDigestMemory.h"
#include "listing/FileTagMetadata.h"
#include "common/ListingWorkers.h"
#include "platform/ExclusiveRename.h"
#include "platform/ExtendedAttributes.h"
#include "platform/FileFlags.h"
#include "platform/FileIdentity.h"
#include "platform/UniqueFd.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <fcntl.h>
#include <limits.h>
#include <optional>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace dozi {

namespace {

constexpr size_t blockSize = 1048576;
constexpr ssize_t attributeListLimit = 1048576;
constexpr ssize_t attributeValueLimit = 16777216;

std::atomic<OperationFiles::Observer*> currentObserver{nullptr};

OperationFiles::Observer* observer() { return currentObserver.load(std::memory_order_acquire); }

QString specialEntryText()
{
    return QStringLiteral("Dozi cannot copy sockets, devices or other special filesystem entries.");
}

// Items kept in the cloud and not downloaded: Linux has no such items, so nothing is one.
bool isCloudItemNotDownloaded(const QByteArray&) { return false; }

// A path the system calls can take: absolute bytes without a NUL (a NUL would cut the path
// short and name another item).
bool usablePath(const QByteArray& path) { return path.startsWith('/') && !path.contains('\0'); }

QString pathText(const QByteArray& path) { return displayPath(path); }

QByteArray decimal(qint64 value) { return QByteArray::number(value); }
QByteArray decimal(quint64 value) { return QByteArray::number(value); }

// Sort key of a name: its NFC form in UTF-8, whose byte order is the order of Unicode scalar
// values. ASCII is its own NFC form.
QByteArray nameKey(const QByteArray& utf8)
{
    for (char c : utf8)
        if (static_cast<unsigned char>(c) >= 0x80)
            return QString::fromUtf8(utf8).normalized(QString::NormalizationForm_C).toUtf8();
    return utf8;
}

struct SortEntry {
    QByteArray key;
    QByteArray name;
};

// Name order for entries whose listing order means nothing (folder entries, attribute names):
// canonically equivalent names are ordered by their raw bytes so that the result does not
// depend on the order in which the file system lists them.
void sortByName(std::vector<SortEntry>& entries)
{
    std::sort(entries.begin(), entries.end(), [](const SortEntry& a, const SortEntry& b) {
        if (a.key != b.key)
            return a.key < b.key;
        return a.name < b.name;
    });
}

const QByteArray& emptyDigestText()
{
    static const QByteArray text("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    return text;
}

bool sameInspection(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// The metadata of one item as a destination keeps it: its time moved to the destination's
// step, its mode only where the destination keeps modes.
struct KeptTime {
    qint64 seconds;
    qint64 nanoseconds;
};

KeptTime keptTime(const struct timespec& time, const OperationFiles::KeptMetadata& kept)
{
    if (kept.timeStep == 0)
        return {0, 0}; // times are not kept at all
    if (kept.timeStep == 1)
        return {qint64(time.tv_sec), qint64(time.tv_nsec)};
    const __int128 step = kept.timeStep;
    const __int128 total = __int128(time.tv_sec) * 1000000000 + time.tv_nsec;
    __int128 floor = total / step * step;
    if (floor > total)
        floor -= step;
    __int128 result = floor;
    if (kept.roundsToNearest && (total - floor) * 2 >= step)
        result = floor + step;
    __int128 seconds = result / 1000000000;
    __int128 nanoseconds = result % 1000000000;
    if (nanoseconds < 0) {
        nanoseconds += 1000000000;
        seconds -= 1;
    }
    return {qint64(seconds), qint64(nanoseconds)};
}

// What one item adds to each of the four digests, in the order it adds it. Items inspected
// on other threads are added to the digests afterwards, in the walk's order.
struct ItemFields {
    std::vector<QByteArray> content;
    std::vector<QByteArray> state;
    std::vector<QByteArray> metadata;
    std::vector<QByteArray> kept;
    qint64 byteCount = 0;
};

// The buffers one thread reads items with.
struct Scratch {
    Sha256 file;
    Sha256 attributes;
    Sha256 value;
    std::vector<char> block;
    QByteArray attributeList;
    QByteArray attributeValue;
};

Scratch& scratch()
{
    thread_local Scratch buffers;
    return buffers;
}

// Reads a file's blocks in order. A large file is read ahead on a thread of its own, a few
// blocks in front of the caller, so that copying the data out of the page cache overlaps
// hashing it.
class BlockReader {
public:
    BlockReader(int fd, std::vector<char>& block, bool ahead) : fd_(fd), block_(block)
    {
        if (!ahead)
            return;
        ring_.resize(ringBlocks * blockSize);
        reader_ = std::thread([this] { readAhead(); });
    }

    ~BlockReader()
    {
        if (!reader_.joinable())
            return;
        {
            const std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        changed_.notify_all();
        reader_.join();
    }

    BlockReader(const BlockReader&) = delete;
    BlockReader& operator=(const BlockReader&) = delete;

    // The next block in `data`: its size, 0 at the end of the file, or -errno.
    ssize_t next(const char*& data)
    {
        if (!reader_.joinable()) {
            data = block_.data();
            for (;;) {
                const ssize_t got = ::read(fd_, block_.data(), blockSize);
                if (got >= 0 || errno != EINTR)
                    return got < 0 ? -errno : got;
            }
        }
        std::unique_lock lock(mutex_);
        if (taken_ > 0)
            ++released_; // the block handed out last is done with
        changed_.notify_all();
        changed_.wait(lock, [this] { return filled_ > taken_; });
        const size_t slot = taken_++ % ringBlocks;
        data = ring_.data() + slot * blockSize;
        return sizes_[slot];
    }

private:
    static constexpr size_t ringBlocks = 4;

    void readAhead()
    {
        for (size_t index = 0;; ++index) {
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return stopped_ || index < released_ + ringBlocks; });
                if (stopped_)
                    return;
            }
            const size_t slot = index % ringBlocks;
            ssize_t got;
            do {
                got = ::read(fd_, ring_.data() + slot * blockSize, blockSize);
            } while (got < 0 && errno == EINTR);
            {
                const std::lock_guard lock(mutex_);
                sizes_[slot] = got < 0 ? -errno : got;
                ++filled_;
            }
            changed_.notify_all();
            if (got <= 0)
                return;
        }
    }

    int fd_;
    std::vector<char>& block_;
    std::vector<char> ring_;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    ssize_t sizes_[ringBlocks] = {};
    size_t filled_ = 0;   // blocks read
    size_t taken_ = 0;    // blocks handed out
    size_t released_ = 0; // blocks whose buffers may be read into again
    bool stopped_ = false;
};

// From this size a file's blocks are read ahead of the digest.
constexpr off_t readAheadSize = off_t(32) << 20;

// Items of one folder inspected together on the listing's threads: enough to keep them busy,
// few enough that what waits to be added stays small.
constexpr size_t inspectedTogether = 512;

class Walker {
public:
    Walker(const CancellationFlag& cancellation, const OperationFiles::KeptMetadata* kept)
        : cancellation_(cancellation), kept_(kept)
    {
    }

    Sha256 content;
    Sha256 state;
    Sha256 metadata;
    Sha256 keptMetadata; // fed only when a destination's rules were given
    qint64 byteCount = 0;
    struct stat rootStatus {}; // the root's lstat, once visited

    // Visits `name` in the folder open as `folder`. `path` (for messages and the test
    // observer) and `relative` grow and shrink as the walk descends; both are restored on
    // return. Children are opened relative to their folder, so the depth of a tree is not
    // limited by the length of its paths.
    Status visit(int folder, const QByteArray& name, QByteArray& path, QByteArray& relative, bool root);

private:
    enum class Found { item, folder };

    // Everything of one item but a folder's children and its closing check: its fields go to
    // `fields`, and a folder is left open in `opened`. With `leafOnly` a folder is only
    // reported, nothing of it read. Touches nothing of the walker's digests, so items can be
    // inspected on several threads at once.
    Result<Found> inspect(int folder, const QByteArray& name, const QByteArray& path, const QByteArray& relative,
                          bool root, bool leafOnly, ItemFields& fields, UniqueFd& opened, struct stat& status) const;
    void add(const ItemFields& fields);
    Status hashFile(int fd, const QByteArray& path, const struct stat& status, ItemFields& fields) const;
    Status readLink(int folder, const QByteArray& name, const QByteArray& path, const struct stat& status,
                    ItemFields& fields) const;
    Status visitChildren(int fd, QByteArray& path, QByteArray& relative);
    Result<QByteArray> attributeDigest(int fd, const QByteArray& path) const;
    Result<QByteArray> tagField(int fd, const QByteArray& path) const;

    bool cancelled() const { return cancellation_.isCancelled(); }

    const CancellationFlag& cancellation_;
    const OperationFiles::KeptMetadata* kept_;
};

// The kind text of an entry below the root. Special entries (FIFOs, sockets, devices) take part
// in a folder's fingerprint by their type and metadata; nothing of them is ever opened.
QByteArray childKind(const struct stat& status)
{
    switch (status.st_mode & S_IFMT) {
    case S_IFDIR:
        return "directory";
    case S_IFREG:
        return "file";
    case S_IFLNK:
        return "symbolicLink";
    case S_IFIFO:
        return "fifo";
    case S_IFSOCK:
        return "socket";
    case S_IFCHR:
        return "characterDevice";
    case S_IFBLK:
        return "blockDevice";
    default:
        return "unknown";
    }
}

// The item is still what its first lstat saw, after everything of it was read.
Status closingCheck(int folder, const QByteArray& name, const QByteArray& path, const struct stat& status)
{
    struct stat after {};
    if (::fstatat(folder, name.constData(), &after, AT_SYMLINK_NOFOLLOW) != 0)
        return Error::posix(errno, pathText(path));
    if (!sameInspection(status, after))
        return Error::changed(displayPath(name) +
                              QStringLiteral(" changed while being inspected. Try again after its writer has finished."));
    return {};
}

Status Walker::visit(int folder, const QByteArray& name, QByteArray& path, QByteArray& relative, bool root)
{
    ItemFields fields;
    UniqueFd opened;
    struct stat status {};
    const Result<Found> found = inspect(folder, name, path, relative, root, false, fields, opened, status);
    if (!found.ok())
        return found.error();
    if (root)
        rootStatus = status;
    add(fields);
    if (*found == Found::item)
        return {};
    DOZI_TRY(visitChildren(opened.get(), path, relative));
    return closingCheck(folder, name, path, status);
}

void Walker::add(const ItemFields& fields)
{
    for (const QByteArray& field : fields.content)
        content.field(field);
    for (const QByteArray& field : fields.state)
        state.field(field);
    for (const QByteArray& field : fields.metadata)
        metadata.field(field);
    for (const QByteArray& field : fields.kept)
        keptMetadata.field(field);
    byteCount += fields.byteCount;
}

Result<Walker::Found> Walker::inspect(int folder, const QByteArray& name, const QByteArray& path,
                                      const QByteArray& relative, bool root, bool leafOnly, ItemFields& fields,
                                      UniqueFd& opened, struct stat& status) const
{
    if (cancelled())
        return Error::cancelled();

    if (::fstatat(folder, name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return Error::posix(errno, pathText(path));
    const bool isLink = S_ISLNK(status.st_mode);
    const bool isFolder = S_ISDIR(status.st_mode);
    const bool isFile = S_ISREG(status.st_mode);
    if (isFolder && leafOnly)
        return Found::folder;
    QByteArray kind;
    if (root) {
        Result<QString> kindText = OperationFiles::kindOf(status);
        if (!kindText.ok())
            return kindText.error();
        kind = kindText->toLatin1();
    } else {
        kind = childKind(status);
    }
    if (OperationFiles::Observer* seen = observer())
        seen->inspected(path);

    if (!isLink) {
        if (isDataless(status))
            return Error::unavailable(displayPath(name) +
                                      QStringLiteral(" is a cloud placeholder. Download it before this operation."));
        if (isCloudItemNotDownloaded(path))
            return Error::unavailable(displayPath(name) +
                                      QStringLiteral(" is stored in the cloud. Download it before this operation."));
    }

    // Files and folders are read through a descriptor of their own; links and special entries
    // are never opened (Linux keeps no user attributes on them, so they have none).
    UniqueFd fd;
    if (isFolder || isFile) {
        const int flags = isFolder ? O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC
                                   // Never blocks: a FIFO swapped in after the lstat opens at
                                   // once and fails the identity check.
                                   : O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
        fd.reset(::openat(folder, name.constData(), flags));
        if (!fd)
            return Error::posix(errno, pathText(path));
        struct stat now {};
        if (::fstat(fd.get(), &now) != 0 || now.st_dev != status.st_dev || now.st_ino != status.st_ino)
            return Error::changed(QStringLiteral("A file changed while being inspected."));
    }

    fields.content.push_back(relative);
    fields.content.push_back(kind);
    if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode))
        fields.content.push_back(decimal(quint64(major(status.st_rdev))) + ':' + decimal(quint64(minor(status.st_rdev))));

    const QByteArray colon(":");
    fields.state.push_back(relative + colon + decimal(quint64(status.st_dev)) + colon + decimal(quint64(status.st_ino)) +
                           colon + decimal(quint64(status.st_mode)) + colon + decimal(qint64(status.st_mtim.tv_sec)) +
                           colon + decimal(qint64(status.st_mtim.tv_nsec)) + colon +
                           decimal(qint64(status.st_ctim.tv_sec)) + colon + decimal(qint64(status.st_ctim.tv_nsec)));

    // An item whose attribute list is empty has no tags either: neither is read then.
    const bool bare = fd && [&] {
        const XattrResult listed = ExtendedAttributes::list(fd.get(), nullptr, 0);
        return listed.ok() && listed.size == 0;
    }();
    Result<QByteArray> tags = fd && !bare ? tagField(fd.get(), path) : Result<QByteArray>(QByteArray());
    if (!tags.ok())
        return tags.error();
    fields.state.push_back(*tags);
    fields.metadata.push_back(relative + colon + decimal(quint64(status.st_mode & 07777)) + colon +
                              decimal(qint64(status.st_mtim.tv_sec)) + colon + decimal(qint64(status.st_mtim.tv_nsec)));
    fields.metadata.push_back(*tags);

    Result<QByteArray> attributes =
        fd && !bare ? attributeDigest(fd.get(), path) : Result<QByteArray>(emptyDigestText());
    if (!attributes.ok())
        return attributes.error();
    fields.state.push_back(*attributes);
    fields.metadata.push_back(*attributes);

    if (kept_) {
        const KeptTime time = keptTime(status.st_mtim, *kept_);
        const QByteArray mode = kept_->keepsModes ? decimal(quint64(status.st_mode & 07777)) : QByteArray("-");
        fields.kept.push_back(relative + colon + mode + colon + decimal(time.seconds) + colon + decimal(time.nanoseconds));
        fields.kept.push_back(kept_->keepsAttributes ? *tags : QByteArray());
        fields.kept.push_back(kept_->keepsAttributes ? *attributes : emptyDigestText());
    }

    if (isFolder) {
        opened = std::move(fd);
        return Found::folder;
    }
    if (isLink) {
        DOZI_TRY(readLink(folder, name, path, status, fields));
    } else if (isFile) {
        DOZI_TRY(hashFile(fd.get(), path, status, fields));
    }
    DOZI_TRY(closingCheck(folder, name, path, status));
    return Found::item;
}

Result<QByteArray> Walker::tagField(int fd, const QByteArray& path) const
{
    Result<QStringList> names = FileTagMetadata::namesOfOpenItem(fd, path);
    if (!names.ok())
        return names.error();
    if (names->isEmpty())
        return QByteArray();
    // Name order, stable: equivalent tags keep their stored order.
    std::vector<SortEntry> tags;
    for (const QString& tag : *names) {
        const QByteArray utf8 = tag.toUtf8();
        tags.push_back({nameKey(utf8), utf8});
    }
    std::stable_sort(tags.begin(), tags.end(), [](const SortEntry& a, const SortEntry& b) { return a.key < b.key; });
    QByteArray joined;
    for (size_t i = 0; i < tags.size(); ++i) {
        if (i > 0)
            joined += '\0';
        joined += tags[i].name;
    }
    return joined;
}

Result<QByteArray> Walker::attributeDigest(int fd, const QByteArray& path) const
{
    const XattrResult size = ExtendedAttributes::list(fd, nullptr, 0);
    if (!size.ok()) {
        if (size.error == ExtendedAttributes::notSupported)
            return emptyDigestText();
        return Error::posix(size.error, pathText(path));
    }
    if (size.size > attributeListLimit)
        return Error::unsupported(QStringLiteral("This item's extended metadata is too large to inspect safely."));
    if (size.size == 0)
        return emptyDigestText();

    Scratch& buffers = scratch();
    QByteArray& attributeList = buffers.attributeList;
    attributeList.fill('\0', size.size);
    const XattrResult listed = ExtendedAttributes::list(fd, attributeList.data(), size_t(size.size));
    if (!listed.ok() || listed.size != size.size)
        return Error::changed(QStringLiteral("Extended metadata changed during inspection."));

    std::vector<SortEntry> names;
    for (const QByteArray& piece : attributeList.split('\0')) {
        if (piece.isEmpty())
            continue;
        if (!isValidUtf8(piece))
            return Error::unsupported(QStringLiteral("An extended metadata name is not supported."));
        if (ExtendedAttributes::isSystemManaged(piece))
            continue;
        names.push_back({nameKey(piece), piece});
    }
    if (names.empty())
        return emptyDigestText();
    sortByName(names);

    Sha256& attributes = buffers.attributes;
    QByteArray& attributeValue = buffers.attributeValue;
    attributes.reset();
    for (const SortEntry& entry : names) {
        if (cancelled())
            return Error::cancelled();
        const char* name = entry.name.constData();
        const XattrResult valueSize = ExtendedAttributes::get(fd, name, nullptr, 0);
        if (!valueSize.ok())
            return Error::changed(QStringLiteral("An extended metadata record changed during inspection."));
        if (valueSize.size > attributeValueLimit)
            return Error::unsupported(QStringLiteral("An extended metadata record exceeds Dozi's verification limit."));
        attributes.field(entry.name);

        // One read of exactly the announced size; a value that grew, shrank or vanished in
        // between is a change.
        if (attributeValue.size() < valueSize.size)
            attributeValue.resize(valueSize.size);
        const XattrResult read =
            ExtendedAttributes::get(fd, name, valueSize.size > 0 ? attributeValue.data() : nullptr, size_t(valueSize.size));
        if (!read.ok() || read.size != valueSize.size)
            return Error::changed(QStringLiteral("Extended metadata changed while being read."));
        buffers.value.reset();
        buffers.value.update(attributeValue.constData(), size_t(valueSize.size));
        const auto digest = buffers.value.finish();
        attributes.update(digest.data(), digest.size());
        attributes.update("", 1);
    }
    return attributes.finishText();
}

Status Walker::hashFile(int fd, const QByteArray& path, const struct stat& status, ItemFields& fields) const
{
    // An empty file has nothing worth remembering; read-ahead advice only helps a file of
    // several blocks.
    const bool remembered = status.st_size > 0;
    if (remembered) {
        if (const std::optional<QByteArray> known = FileDigestMemory::recall(fd, status)) {
            fields.content.push_back(*known);
            fields.content.push_back(decimal(qint64(status.st_size)));
            fields.byteCount += status.st_size;
            return {};
        }
    }
    if (status.st_size > qint64(blockSize))
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    Scratch& buffers = scratch();
    std::vector<char>& block = buffers.block;
    if (block.empty())
        block.resize(blockSize);
    Sha256& file = buffers.file;
    file.reset();
    std::optional<FileDigestMemory::Reading> reading;
    if (remembered)
        reading.emplace(fd, status);
    qint64 count = 0;
    OperationFiles::Observer* seen = observer();
    BlockReader blocks(fd, block, !seen && status.st_size >= readAheadSize);
    for (;;) {
        const char* data = nullptr;
        const ssize_t got = blocks.next(data);
        if (got < 0)
            return Error::posix(int(-got), pathText(path));
        if (got == 0)
            break;
        if (cancelled())
            return Error::cancelled();
        file.update(data, size_t(got));
        count += got;
        if (reading && count < status.st_size)
            reading->checkBlock();
        if (seen) {
            // A test observer may write the file from right here, on this thread: no
            // lease may be held then, since its open would wait for this very read.
            if (reading)
                reading->abandon();
            seen->blockRead(path, count);
        }
    }
    const QByteArray digest = file.finishText();
    if (reading)
        reading->finish(digest, count);
    fields.content.push_back(digest);
    fields.content.push_back(decimal(count));
    fields.byteCount += count;
    return {};
}

Status Walker::readLink(int folder, const QByteArray& name, const QByteArray& path, const struct stat& status,
                        ItemFields& fields) const
{
    // The stored target as raw bytes (UTF-8 text for any target a user can type).
    size_t capacity = std::max<size_t>(size_t(status.st_size) + 1, 256);
    QByteArray target;
    for (;;) {
        target.resize(qsizetype(capacity));
        const ssize_t length = ::readlinkat(folder, name.constData(), target.data(), capacity);
        if (length < 0)
            return Error::posix(errno, pathText(path));
        if (size_t(length) < capacity) {
            target.truncate(length);
            break;
        }
        capacity *= 2;
    }
    fields.content.push_back(target);
    return {};
}

Status Walker::visitChildren(int fd, QByteArray& path, QByteArray& relative)
{
    struct Child {
        QByteArray key;
        QByteArray name;
        unsigned char type;
    };
    std::vector<Child> entries;
    {
        const int listed = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (listed < 0)
            return Error::posix(errno, pathText(path));
        DIR* folder = ::fdopendir(listed);
        if (!folder) {
            const int error = errno;
            ::close(listed);
            return Error::posix(error, pathText(path));
        }
        for (;;) {
            errno = 0;
            const dirent* entry = ::readdir(folder);
            if (!entry) {
                const int error = errno;
                ::closedir(folder);
                if (error != 0)
                    return Error::posix(error, pathText(path));
                break;
            }
            const char* n = entry->d_name;
            if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0')))
                continue;
            const QByteArray name(n);
            // A name that is not UTF-8 enters the streams as the bytes it has and sorts by them.
            entries.push_back({isValidUtf8(name) ? nameKey(name) : name, name, entry->d_type});
        }
    }
    std::sort(entries.begin(), entries.end(), [](const Child& a, const Child& b) {
        if (a.key != b.key)
            return a.key < b.key;
        return a.name < b.name;
    });

    const auto childPath = [&](const QByteArray& name) {
        return path.endsWith('/') ? path + name : path + '/' + name;
    };
    // Items other than folders are inspected ahead on the listing's threads, a window at a
    // time, and added in name order; folders are walked here, in their place. A test
    // observer sees every item in walk order, so with one installed nothing is inspected ahead.
    const bool ahead = ListingWorkers::helperCount() > 0 && observer() == nullptr;
    struct Inspected {
        ItemFields fields;
        std::optional<Error> error;
        bool done = false;
    };
    std::vector<Inspected> inspected;
    std::vector<size_t> leaves;
    const qsizetype pathLength = path.size();
    const qsizetype relativeLength = relative.size();
    for (size_t start = 0; start < entries.size(); start += inspectedTogether) {
        const size_t end = std::min(entries.size(), start + inspectedTogether);
        inspected.assign(end - start, Inspected());
        leaves.clear();
        if (ahead) {
            for (size_t i = start; i < end; ++i)
                if (entries[i].type != DT_DIR)
                    leaves.push_back(i);
        }
        if (leaves.size() > 1) {
            const std::function<void(size_t)> work = [&](size_t k) {
                const Child& child = entries[leaves[k]];
                Inspected& result = inspected[leaves[k] - start];
                UniqueFd unused;
                struct stat status {};
                const Result<Found> found = inspect(fd, child.name, childPath(child.name), relative + '/' + child.name,
                                                    false, true, result.fields, unused, status);
                if (!found.ok())
                    result.error = found.error();
                // A folder where the listing saw something else is walked in its place below.
                result.done = !found.ok() || *found == Found::item;
            };
            ListingWorkers::forEach(leaves.size(), work, ListingWorkers::Grain::coarse);
        }
        for (size_t i = start; i < end; ++i) {
            Inspected& result = inspected[i - start];
            if (result.done) {
                if (result.error)
                    return *result.error;
                add(result.fields);
                result.fields = ItemFields();
                continue;
            }
            if (!path.endsWith('/'))
                path += '/';
            path += entries[i].name;
            relative += '/';
            relative += entries[i].name;
            const Status visited = visit(fd, entries[i].name, path, relative, false);
            path.truncate(pathLength);
            relative.truncate(relativeLength);
            if (!visited.ok())
                return visited;
        }
    }
    return {};
}

} // namespace

Result<struct stat> OperationFiles::info(const QUrl& url)
{
    const QByteArray path = url.isLocalFile() ? pathBytes(url) : QByteArray();
    if (!usablePath(path))
        return Error::posix(path.isEmpty() ? ENOENT : EINVAL, displayPath(url));
    struct stat status {};
    if (::lstat(path.constData(), &status) != 0)
        return Error::posix(errno, displayPath(url));
    return status;
}

Result<QString> OperationFiles::kindOf(const struct stat& status)
{
    switch (status.st_mode & S_IFMT) {
    case S_IFDIR:
        return QStringLiteral("directory");
    case S_IFREG:
        return QStringLiteral("file");
    case S_IFLNK:
        return QStringLiteral("symbolicLink");
    default:
        return Error::unsupported(specialEntryText());
    }
}

Result<QString> OperationFiles::identity(const QUrl& url)
{
    Result<struct stat> status = info(url);
    if (!status.ok())
        return status.error();
    return identityText(*status);
}

Status OperationFiles::validateName(const QString& name) { return validateName(name.toUtf8()); }

Status OperationFiles::validateName(const QByteArray& bytes)
{
    if (bytes.isEmpty() || bytes.size() > 255 || bytes == "." || bytes == ".." || bytes.contains('/') ||
        bytes.contains(':') || bytes.contains('\0'))
        return Error::invalid(
            QStringLiteral("Names must contain 1–255 bytes and cannot contain a slash, colon or null character."));
    return {};
}

Result<QUrl> OperationFiles::normalized(const QUrl& url) { return normalized(url, nullptr); }

Result<std::vector<PackedUrl>> OperationFiles::normalized(const QList<QUrl>& urls)
{
    QHash<QByteArray, QByteArray> parents;
    std::vector<PackedUrl> result;
    result.reserve(size_t(urls.size()));
    for (const QUrl& url : urls) {
        Result<QUrl> one = normalized(url, &parents);
        if (!one.ok())
            return one.error();
        result.emplace_back(*one);
    }
    return result;
}

Result<QUrl> OperationFiles::normalized(const QUrl& url, QHash<QByteArray, QByteArray>* resolvedParents)
{
    const Error refused = Error::invalid(QStringLiteral("Choose a local file or folder below the volume root."));
    if (!url.isValid() || url.scheme() != QLatin1String("file") || !url.host().isEmpty())
        return refused;
    const QByteArray path = pathBytes(url);
    if (!path.startsWith('/') || path.contains('\0') || path == "/")
        return refused;
    const QUrl standard = fileUrlFromBytes(path);
    const QByteArray standardPath = pathBytes(standard);
    // "/a/.." standardises to the root itself, which is no item below the root either.
    if (standardPath == "/")
        return refused;
    const QByteArray name = urlNameBytes(standard);
    const QByteArray parent = pathBytes(parentUrl(standard));
    if (resolvedParents) {
        const auto known = resolvedParents->constFind(parent);
        if (known != resolvedParents->constEnd())
            return childUrlFromBytes(fileUrlFromBytes(*known), name);
    }
    char resolved[PATH_MAX];
    // A parent that cannot be resolved (it does not exist yet) is kept as written.
    const QByteArray folder = ::realpath(parent.constData(), resolved) ? QByteArray(resolved) : parent;
    if (resolvedParents)
        resolvedParents->insert(parent, folder);
    return childUrlFromBytes(fileUrlFromBytes(folder), name);
}

Result<FileFingerprint> OperationFiles::fingerprint(const QUrl& url, const CancellationFlag& cancellation)
{
    return fingerprint(url, cancellation, nullptr, nullptr);
}

Result<FileFingerprint> OperationFiles::fingerprint(const QUrl& url, const CancellationFlag& cancellation,
                                                    const KeptMetadata* kept, QString* keptDigest)
{
    QByteArray path = url.isLocalFile() ? pathBytes(url) : QByteArray();
    if (!usablePath(path))
        return Error::posix(path.isEmpty() ? ENOENT : EINVAL, displayPath(url));
    const QByteArray name = urlNameBytes(url);
    UniqueFd parent;
    if (!name.isEmpty()) {
        const qsizetype slash = path.lastIndexOf('/');
        const QByteArray folder = slash <= 0 ? QByteArray("/") : path.left(slash);
        parent.reset(::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!parent) {
            // The item's own error comes first, as where the walk looks at it.
            const Error folderError = Error::posix(errno, pathText(folder));
            const Result<struct stat> item = info(url);
            return item.ok() ? folderError : item.error();
        }
    }

    // The walk's first lstat of the root gives its identity and kind (and refuses a special
    // entry), so the root is looked at once.
    Walker walker(cancellation, kept);
    QByteArray relative;
    DOZI_TRY(walker.visit(name.isEmpty() ? AT_FDCWD : parent.get(), name.isEmpty() ? path : name, path, relative, true));
    Result<QString> kind = kindOf(walker.rootStatus);
    if (!kind.ok())
        return kind.error();

    FileFingerprint fingerprint;
    fingerprint.identity = identityText(walker.rootStatus);
    const QByteArray contentDigest = walker.content.finishText();
    walker.state.field(contentDigest);
    fingerprint.contentDigest = PackedText::fromLatin1(contentDigest);
    fingerprint.stateDigest = PackedText::fromLatin1(walker.state.finishText());
    fingerprint.metadataDigest = PackedText::fromLatin1(walker.metadata.finishText());
    fingerprint.byteCount = walker.byteCount;
    fingerprint.kind = FileFingerprint::kindText(*kind);
    if (kept && keptDigest)
        *keptDigest = QString::fromLatin1(walker.keptMetadata.finishText());
    return fingerprint;
}

OperationFiles::KeptMetadata OperationFiles::keptMetadata(const QUrl& item)
{
    KeptMetadata kept;
    const QByteArray path = pathBytes(item);
    struct stat original {};
    if (!usablePath(path) || ::lstat(path.constData(), &original) != 0)
        return kept;

    // Times: one with every nanosecond digit set, read back, and the original put back.
    const struct timespec probe = {1600000001, 999999999};
    const struct timespec probeTimes[2] = {{0, UTIME_OMIT}, probe};
    struct stat probed {};
    if (::utimensat(AT_FDCWD, path.constData(), probeTimes, AT_SYMLINK_NOFOLLOW) == 0
        && ::lstat(path.constData(), &probed) == 0) {
        const struct timespec back[2] = {original.st_atim, original.st_mtim};
        (void)::utimensat(AT_FDCWD, path.constData(), back, AT_SYMLINK_NOFOLLOW);
        const KeptTime read{qint64(probed.st_mtim.tv_sec), qint64(probed.st_mtim.tv_nsec)};
        if (read.seconds != probe.tv_sec || read.nanoseconds != probe.tv_nsec) {
            kept.timeStep = 0;
            for (const qint64 step : {10LL, 100LL, 1000LL, 10000LL, 100000LL, 1000000LL, 10000000LL, 100000000LL,
                                      1000000000LL, 2000000000LL}) {
                for (const bool nearest : {false, true}) {
                    const KeptTime guess = keptTime(probe, KeptMetadata{step, nearest, true, true});
                    if (guess.seconds == read.seconds && guess.nanoseconds == read.nanoseconds) {
                        kept.timeStep = step;
                        kept.roundsToNearest = nearest;
                        break;
                    }
                }
                if (kept.timeStep != 0)
                    break;
            }
        }
    }

    // Modes: the others' execute bit turned over and back (links have no mode of their own).
    if (!S_ISLNK(original.st_mode)) {
        const mode_t mode = original.st_mode & 07777;
        struct stat changed {};
        if (::fchmodat(AT_FDCWD, path.constData(), mode ^ S_IXOTH, 0) == 0 && ::lstat(path.constData(), &changed) == 0) {
            kept.keepsModes = (changed.st_mode & 07777) != mode;
            (void)::fchmodat(AT_FDCWD, path.constData(), mode, 0);
        }
    }

    // User attributes: refused outright where the file system keeps none.
    const XattrResult set = ExtendedAttributes::set(path, "user.dozi.probe", "1", 1, XATTR_CREATE);
    if (set.ok())
        (void)ExtendedAttributes::remove(path, "user.dozi.probe");
    else if (set.error == ExtendedAttributes::notSupported)
        kept.keepsAttributes = false;
    return kept;
}

Result<FileFingerprint> OperationFiles::normalizedFingerprint(const QUrl& url, const CancellationFlag& cancellation)
{
    Result<QUrl> item = normalized(url);
    if (!item.ok())
        return item.error();
    return fingerprint(*item, cancellation);
}

Status OperationFiles::exclusiveMove(const QUrl& source, const QUrl& destination)
{
    const QByteArray from = source.isLocalFile() ? pathBytes(source) : QByteArray();
    const QByteArray to = destination.isLocalFile() ? pathBytes(destination) : QByteArray();
    if (!usablePath(from) || !usablePath(to))
        return Error::posix(from.isEmpty() || to.isEmpty() ? ENOENT : EINVAL, displayPath(destination));
    if (const int error = exclusiveRenameAt(AT_FDCWD, from.constData(), AT_FDCWD, to.constData()); error != 0)
        return Error::posix(error, displayPath(destination));
    return {};
}

OperationFiles::ScopedObserver::ScopedObserver(Observer& observer)
    : previous_(currentObserver.exchange(&observer, std::memory_order_acq_rel))
{
}

OperationFiles::ScopedObserver::~ScopedObserver() { currentObserver.store(previous_, std::memory_order_release); }

} // namespace dozi
