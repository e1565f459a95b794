#include "space/DuplicateScanner.h"

#include "common/FileUrl.h"
#include "listing/ChildEntryReader.h"
#include "listing/FolderWalk.h"
#include "listing/NameSort.h"
#include "platform/FileFlags.h"
#include "platform/FileIdentity.h"
#include "platform/PseudoFileSystems.h"
#include "platform/ResourceForks.h"
#include "platform/UniqueFd.h"
#include "space/ContentIdentityStream.h"

#include <QCollator>
#include "space/ScanObserver.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <deque>
#include <fcntl.h>
#include <malloc.h>
#include <numeric>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unordered_set>
#include <unistd.h>

namespace dozi {

namespace {

// Hashing threads of the scanner's own: SHA-256 of one core is slower than the page cache.
constexpr unsigned maximumHashThreads = 4;

// Whether a look through the file's name shows what the open file showed: the same object,
// unchanged since (size, contents' and status change dates).
bool sameRecord(const struct stat& a, const struct statx& b)
{
    return a.st_dev == dev_t(makedev(b.stx_dev_major, b.stx_dev_minor)) && a.st_ino == b.stx_ino
        && quint64(a.st_size) == b.stx_size && a.st_mtim.tv_sec == b.stx_mtime.tv_sec
        && a.st_mtim.tv_nsec == b.stx_mtime.tv_nsec && a.st_ctim.tv_sec == b.stx_ctime.tv_sec
        && a.st_ctim.tv_nsec == b.stx_ctime.tv_nsec;
}

std::optional<Date> modificationOf(const struct stat& st)
{
    return Date::fromUnixTimespec(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
}

// Reads up to `size` bytes, retrying interrupted reads; -1 with errno on failure.
ssize_t readSome(int fd, char* buffer, size_t size)
{
    for (;;) {
        const ssize_t n = ::read(fd, buffer, size);
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

// A folder the walk kept files of: its pinned folder, the maker of its children's URLs and
// entries, and the block of its kept files' names, which the result's members share.
struct WalkedFolder {
    CreativePinnedDirectory::Ptr directory;
    ChildEntryReader reader;
    QExplicitlySharedDataPointer<DuplicateMember::Folder> names;
};

// A file the walk kept and what came of hashing it. The file's record is the member a set
// takes: a scan holds one of these for every file, so nothing is kept twice.
struct Candidate {
    enum class Outcome : quint8 { pending, hashed, special, failed };
    DuplicateMember member;
    std::uint32_t walkOrder = 0; // the file's place in the walk
    std::uint32_t folder = 0; // its folder's place among the walked folders
    std::unique_ptr<Error> error; // for a failure
    qint64 byteCount = 0;
    std::array<quint8, 32> digest{};
    Outcome outcome = Outcome::pending;

    void fail(Error failure)
    {
        error = std::make_unique<Error>(std::move(failure));
        outcome = Outcome::failed;
    }
};

constexpr int lookupFlags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT;

quint64 deviceOf(const struct statx& item) { return quint64(makedev(item.stx_dev_major, item.stx_dev_minor)); }

// The subtrees never listed are named within this many levels below "/": deeper, a folder lies
// in one only if the folder above it does, and a walk enters none of those.
constexpr int excludedSubtreeLevels = 4;

// How many names a folder's path has below "/".
int levelsOf(const QUrl& folder) { return int(urlPath(folder).split(u'/', Qt::SkipEmptyParts).size()); }

// The folder at `path`, opened without following a link in its last name. A path longer than
// the system takes is opened in steps: its longest head that fits, then one name at a time,
// none of them a link.
UniqueFd openFolder(const QByteArray& path)
{
    constexpr int handle = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    if (path.size() < PATH_MAX)
        return UniqueFd(::open(path.constData(), handle));
    qsizetype head = path.lastIndexOf('/', PATH_MAX - 1);
    if (head <= 0)
        return UniqueFd(::open(path.left(PATH_MAX).constData(), handle)); // fails as too long
    UniqueFd folder(::open(path.left(head).constData(), handle));
    while (folder && head < path.size()) {
        const qsizetype start = head + 1;
        qsizetype end = path.indexOf('/', start);
        if (end < 0)
            end = path.size();
        head = end;
        if (end == start)
            continue;
        folder = UniqueFd(::openat(folder.get(), path.mid(start, end - start).constData(), handle));
    }
    return folder;
}

} // namespace

QString DuplicateScanner::comparisonDescription()
{
    return QStringLiteral(
        "File contents match. Tags, permissions, dates and other metadata may differ.");
}

Error DuplicateScanner::changed(const QUrl& url)
{
    return Error::named(QStringLiteral("DoziDuplicateScanner"), 1,
                        urlName(url) + QStringLiteral(" changed during the scan; it was skipped."));
}

Error DuplicateScanner::beyondForkLimit(const QUrl& url)
{
    return Error::named(QStringLiteral("DoziDuplicateScanner"), 2,
                        urlName(url) + QStringLiteral(" has a resource fork beyond the verification limit; it was skipped."));
}

Result<qint64> DuplicateScanner::resourceForkLength(int descriptor, const QUrl& url)
{
    const ResourceForks::Answer answer = ResourceForks::length(descriptor);
    if (!answer.ok()) {
        if (answer.error == ResourceForks::noFork || answer.error == ResourceForks::notSupported)
            return qint64(0);
        return Error::posix(answer.error, urlPath(url));
    }
    if (answer.value < 0 || answer.value > forkLimit)
        return beyondForkLimit(url);
    return answer.value;
}

Result<DuplicateScanner::ContentIdentity> DuplicateScanner::stableHash(int folder, const QByteArray& name,
                                                                       const QUrl& url, const Walked& walked,
                                                                       const CancellationFlag& cancellation,
                                                                       char* block, bool* special)
{
    ScanObserver* observer = ScanObserver::current();

    // The item read afresh through its folder: one lookup of one name, where a read by path
    // would walk the whole path again (and read tags and access rights the checks never use).
    struct stat item;
    if (::fstatat(folder, name.constData(), &item, AT_SYMLINK_NOFOLLOW) != 0)
        return lastPosixError(urlPath(url));
    const std::optional<Date> modifiedAt = modificationOf(item);
    if (identityText(item) != walked.identity || qint64(item.st_size) != walked.size ||
        modifiedAt != walked.modifiedAt || isDataless(item) || S_ISDIR(item.st_mode) || S_ISLNK(item.st_mode))
        return changed(url);
    // Opening a device or a pipe can act on it or block: only regular files are opened.
    if (!S_ISREG(item.st_mode)) {
        // An item that was never a regular file is passed over (it is the very item listed).
        if (special)
            *special = true;
        return changed(url);
    }

    UniqueFd fd(::openat(folder, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd)
        return lastPosixError(urlPath(url));
    struct stat opened;
    if (::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_size != walked.size ||
        isDataless(opened) || identityText(opened) != walked.identity)
        return changed(url);
    if (observer)
        observer->opened(url);

    Result<qint64> forkLength = resourceForkLength(fd.get(), url);
    if (!forkLength.ok())
        return forkLength.error();

    ContentIdentityStream stream;
    stream.start(quint64(opened.st_size));
    // Exactly st_size bytes: a file whose content runs past its size, or ends before it, is
    // not the file that was measured. The last read asks for one byte more, so a file's end
    // is most often seen by the read that takes its last bytes.
    qint64 total = 0;
    bool endSeen = false;
    while (total < opened.st_size) {
        if (cancellation.isCancelled())
            return Error::cancelled();
        const qint64 left = opened.st_size - total;
        const qint64 asked = left < blockSize ? left + 1 : blockSize;
        const ssize_t n = readSome(fd.get(), block, size_t(asked));
        if (n < 0)
            return lastPosixError(urlPath(url));
        if (n == 0 || n > left)
            return changed(url);
        stream.data(QByteArrayView(block, n));
        total += n;
        endSeen = n < asked && total == opened.st_size;
        if (observer)
            observer->blockHashed(url, total);
    }
    if (!endSeen) {
        const ssize_t beyond = readSome(fd.get(), block, 1);
        if (beyond < 0)
            return lastPosixError(urlPath(url));
        if (beyond > 0)
            return changed(url);
    }

    stream.startFork(quint64(*forkLength));
    for (qint64 position = 0; position < *forkLength;) {
        if (cancellation.isCancelled())
            return Error::cancelled();
        const qint64 wanted = std::min<qint64>(*forkLength - position, blockSize);
        const ResourceForks::Answer read = ResourceForks::read(fd.get(), block, size_t(wanted), position);
        if (!read.ok() || read.value != wanted)
            return changed(url);
        stream.fork(QByteArrayView(block, wanted));
        position += wanted;
    }

    Result<qint64> forkAgain = resourceForkLength(fd.get(), url);
    if (!forkAgain.ok())
        return forkAgain.error();
    if (*forkAgain != *forkLength)
        return changed(url);
    // One look through the name after the read: still the object opened (so what the open file
    // shows now), unchanged since it was opened, and still what the walk saw.
    ContentIdentity identity;
    struct statx& last = identity.last;
    if (::statx(folder, name.constData(), lookupFlags, STATX_BASIC_STATS | STATX_BTIME, &last) != 0)
        return lastPosixError(urlPath(url));
    if (!sameRecord(opened, last) || identityText(deviceOf(last), last.stx_ino) != walked.identity
        || Date::fromUnixTimespec(last.stx_mtime.tv_sec, last.stx_mtime.tv_nsec) != modifiedAt)
        return changed(url);

    std::optional<QString> digest = stream.finish();
    if (!digest)
        return changed(url);
    identity.digest = std::move(*digest);
    identity.byteCount = qint64(opened.st_size) + *forkLength;
    return identity;
}

Result<bool> DuplicateScanner::verify(const FileEntry& entry, const QString& digest,
                                      CancellationFlag cancellation) const
{
    // The file is reached through its folder, opened without following a link: a folder that
    // turned into a link since the walk is a change, never a way to somewhere else.
    const QUrl url = entry.url();
    if (ScanObserver* observer = ScanObserver::current())
        observer->hashing(url);
    UniqueFd folder = openFolder(pathBytes(parentUrl(url)));
    if (!folder)
        return errno == ELOOP || errno == ENOTDIR ? changed(url) : lastPosixError(urlPath(parentUrl(url)));
    std::unique_ptr<char[]> block(new char[blockSize]);
    Result<ContentIdentity> identity =
        stableHash(folder.get(), urlNameBytes(url), url, Walked{entry.resourceIdentity(), entry.size, entry.modifiedAt},
                   cancellation, block.get());
    if (!identity.ok())
        return identity.error();
    return identity->digest == digest;
}

namespace {

// Runs `work(index, block)` for every index on a few threads, each with its own block; stops
// taking indexes once cancelled.
template <typename Work>
void runHashJobs(size_t count, const CancellationFlag& cancellation, Work work)
{
    const unsigned threads =
        unsigned(std::min<size_t>(count, std::clamp(std::thread::hardware_concurrency(), 1u, maximumHashThreads)));
    std::atomic<size_t> next{0};
    auto worker = [&] {
        std::unique_ptr<char[]> block(new char[DuplicateScanner::blockSize]);
        for (;;) {
            if (cancellation.isCancelled())
                return;
            const size_t index = next.fetch_add(1, std::memory_order_relaxed);
            if (index >= count)
                return;
            work(index, block.get());
        }
    };
    if (threads <= 1) {
        worker();
        return;
    }
    std::vector<std::thread> pool;
    pool.reserve(threads - 1);
    for (unsigned i = 1; i < threads; ++i)
        pool.emplace_back(worker);
    worker();
    for (std::thread& thread : pool)
        thread.join();
}

} // namespace

Result<DuplicateScanResult> DuplicateScanner::scan(const QUrl& url, bool showHidden,
                                                   CancellationFlag cancellation) const
{
    Result<FileEntry> chosen = DirectoryService::entry(url);
    if (!chosen.ok())
        return chosen.error();
    const QUrl root = standardized(url);
    if (!chosen->isDirectory || chosen->isPackage || chosen->isSymbolicLink || PseudoFileSystems::neverListed(root, true))
        return Error::fileRead(Error::fileReadUnsupportedScheme, QStringLiteral("Choose a physical folder to scan."));

    // Each folder is listed through the folder above it, so no path is walked again from the
    // top, however deep; its children are read by name, and only the files are looked up, here.
    // The folders' paths are checked once for all, after the files are read: a folder moved or
    // replaced meanwhile gives an issue for each file in it, never a group.
    FolderWalk walk(
        root, showHidden, FolderOutline::NameFilter(), FolderOutline::EntryTypes::reported,
        FolderWalk::DescendNamed(&FolderWalk::folderOnParentsDevice),
        FolderWalk::Confirmation::byCaller);
    const int rootLevels = levelsOf(root);

    DuplicateScanResult result;
    // The files in the order they were walked, and the folders they are in.
    std::deque<Candidate> files;
    std::deque<WalkedFolder> walked;
    ScanObserver* observer = ScanObserver::current();
    QByteArray name; // a child's name, ended by a zero byte for system calls

    while (!walk.atEnd()) {
        if (cancellation.isCancelled())
            return Error::cancelled();
        const FolderPlace::Ptr folder = walk.nextPlace();
        if (observer)
            observer->listing(folder->url());
        Result<FolderOutline> listed = walk.next(cancellation);
        // A listing read ahead may have finished before the cancellation.
        if (cancellation.isCancelled())
            return Error::cancelled();
        Result<CreativePinnedDirectory::Descriptor> held = heldListingDescriptor(listed);
        if (!held.ok()) {
            if (held.error().isCancelled())
                return Error::cancelled();
            if (!folder->parent())
                return held.error();
            result.issues.push_back(ScanIssue{folder->url(), held.error().text()});
            ++result.skippedCount;
            continue;
        }
        FolderOutline& outline = *listed;
        const int descriptor = held->get();
        WalkedFolder* kept = nullptr; // made for the folder's first file
        const quint64 folderDevice = quint64(outline.directory()->identity().st_dev);
        // A child the listing could not read is named by the error a fresh look gives.
        const auto unreadable = [&](const QByteArray& name) {
            const QUrl child = childUrlFromBytes(outline.url(), name);
            struct statx item;
            const bool reads = ::statx(descriptor, name.constData(), lookupFlags, STATX_TYPE, &item) == 0;
            result.issues.push_back(
                ScanIssue{child, reads ? changed(child).text() : Error::posix(errno, urlPath(child)).text()});
            ++result.skippedCount;
        };

        // The subfolders, in name order.
        std::vector<QByteArray> subfolders;
        subfolders.reserve(outline.subfolderCount());
        outline.forEachSubfolder([&](QByteArrayView name) { subfolders.push_back(name.toByteArray()); });
        const bool nearTop = rootLevels + outline.place()->depth() < excludedSubtreeLevels;
        for (const QByteArray& name : subfolders) {
            if (cancellation.isCancelled())
                return Error::cancelled();
            struct statx item;
            if (::statx(descriptor, name.constData(), lookupFlags, STATX_TYPE, &item) != 0) {
                if (errno == ENOENT)
                    continue; // gone since its name was read
                ++result.scannedCount;
                unreadable(name);
                continue;
            }
            ++result.scannedCount;
            if (!S_ISDIR(item.stx_mode)
                || (nearTop && PseudoFileSystems::neverListed(childUrlFromBytes(outline.url(), name), false))) {
                ++result.skippedCount;
                continue;
            }
            if (deviceOf(item) != folderDevice) {
                // Another file system mounted inside: a kernel's pseudo file system is never listed.
                UniqueFd mounted(::openat(descriptor, name.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                if (!mounted || PseudoFileSystems::descriptorOnPseudoFileSystem(mounted.get())) {
                    ++result.skippedCount;
                    continue;
                }
            }
            walk.enter(name, outline);
        }

        // The other children, by name; each file looked up once, through the folder.
        std::optional<Error> stop;
        outline.forEachUnread([&](QByteArrayView view, FolderOutline::Kind kind) {
            if (stop)
                return;
            if (cancellation.isCancelled()) {
                stop = Error::cancelled();
                return;
            }
            name.truncate(0);
            name.append(view);
            if (kind == FolderOutline::Kind::link) {
                ++result.scannedCount;
                ++result.skippedCount;
                return;
            }
            struct statx item;
            if (kind == FolderOutline::Kind::unreadable
                || ::statx(descriptor, name.constData(), lookupFlags, STATX_BASIC_STATS, &item) != 0) {
                if (kind != FolderOutline::Kind::unreadable && errno == ENOENT)
                    return; // gone since its name was read
                ++result.scannedCount;
                unreadable(name);
                return;
            }
            ++result.scannedCount;
            if (S_ISLNK(item.stx_mode) || S_ISDIR(item.stx_mode) || isDataless(item)) {
                ++result.skippedCount;
                return;
            }
            // A block's places are 32-bit: a folder whose names would pass that starts another.
            if (!kept || kept->names->size() + name.size() >= qsizetype(UINT32_MAX)) {
                if (kept)
                    kept->names->squeeze();
                // The folder's URL from the reader's encoding of its path: one pass over a deep
                // path fewer. The top folder keeps the URL the scan was given.
                ChildEntryReader reader(outline.place()->pathBytes());
                QUrl url = outline.place()->parent() ? reader.folderUrl() : outline.url();
                walked.push_back(WalkedFolder{outline.directory(), std::move(reader),
                                              QExplicitlySharedDataPointer(new DuplicateMember::Folder(std::move(url)))});
                kept = &walked.back();
            }
            Candidate& file = files.emplace_back();
            file.member = DuplicateMember(QExplicitlySharedDataPointer<const DuplicateMember::Folder>(kept->names),
                                          kept->names->add(name), item);
            file.walkOrder = std::uint32_t(files.size() - 1);
            file.folder = std::uint32_t(walked.size() - 1);
        });
        if (kept)
            kept->names->squeeze();
        if (stop)
            return *stop;
        walk.release(std::move(outline));
    }

    // Another path to a file already met is that file (a hard link): the path walked first is
    // kept. Sorting places by identity finds them without a table beside every file.
    {
        std::vector<std::uint32_t> byIdentity(files.size());
        std::iota(byIdentity.begin(), byIdentity.end(), std::uint32_t(0));
        std::sort(byIdentity.begin(), byIdentity.end(), [&](std::uint32_t a, std::uint32_t b) {
            const DuplicateMember& left = files[a].member;
            const DuplicateMember& right = files[b].member;
            if (left.device() != right.device())
                return left.device() < right.device();
            if (left.inode() != right.inode())
                return left.inode() < right.inode();
            return a < b;
        });
        std::vector<bool> again(files.size());
        for (std::size_t i = 1; i < byIdentity.size(); ++i) {
            const DuplicateMember& earlier = files[byIdentity[i - 1]].member;
            const DuplicateMember& later = files[byIdentity[i]].member;
            if (earlier.device() == later.device() && earlier.inode() == later.inode()) {
                again[byIdentity[i]] = true;
                ++result.skippedCount;
            }
        }
        std::vector<std::uint32_t>().swap(byIdentity);
        std::size_t kept = 0;
        for (std::size_t i = 0; i < files.size(); ++i)
            if (!again[i]) {
                if (kept != i)
                    files[kept] = std::move(files[i]);
                ++kept;
            }
        files.erase(files.begin() + std::ptrdiff_t(kept), files.end());
    }

    // By size, each size in walk order; files of a size met once are never read.
    std::sort(files.begin(), files.end(), [](const Candidate& a, const Candidate& b) {
        return a.member.size() != b.member.size() ? a.member.size() < b.member.size() : a.walkOrder < b.walkOrder;
    });
    {
        std::size_t kept = 0;
        for (std::size_t at = 0; at < files.size();) {
            std::size_t end = at + 1;
            while (end < files.size() && files[end].member.size() == files[at].member.size())
                ++end;
            if (end - at >= 2)
                for (; at < end; ++at, ++kept)
                    if (kept != at)
                        files[kept] = std::move(files[at]);
            at = end;
        }
        files.erase(files.begin() + std::ptrdiff_t(kept), files.end());
        files.shrink_to_fit();
    }
    // The walk's many small blocks, freed, are merged and given back before the hashing's
    // records are made: a scan of a few hundred thousand files would otherwise hold both.
    ::malloc_trim(0);

    // The files are read in the order they were walked, so each folder is reached from one
    // near it.
    std::vector<std::uint32_t> walkOrder(files.size());
    std::iota(walkOrder.begin(), walkOrder.end(), std::uint32_t(0));
    std::sort(walkOrder.begin(), walkOrder.end(),
              [&](std::uint32_t a, std::uint32_t b) { return files[a].walkOrder < files[b].walkOrder; });
    std::mutex checkedMutex;
    std::unordered_set<const CreativePinnedDirectory*> checkedFolders;
    std::mutex tagsMutex;
    runHashJobs(walkOrder.size(), cancellation, [&](size_t index, char* block) {
        Candidate& file = files[walkOrder[index]];
        WalkedFolder& place = walked[file.folder];
        const QByteArray name = file.member.nameBytes();
        const QUrl url = place.reader.childUrl(name);
        if (observer)
            observer->hashing(url);
        // The folder's own name is checked before the first file in it is opened, the whole
        // way down once for all files, after they are read.
        bool first = false;
        {
            const std::lock_guard lock(checkedMutex);
            first = checkedFolders.insert(place.directory.get()).second;
        }
        Result<CreativePinnedDirectory::Descriptor> folder = place.directory->descriptor();
        if (!folder.ok() || (first && !place.directory->validateInParent().ok())) {
            file.fail(changed(url));
            return;
        }
        bool special = false;
        const Walked walkedAs{identityText(file.member.device(), file.member.inode()), file.member.size(),
                              file.member.modifiedAt()};
        Result<ContentIdentity> identity = stableHash(folder->get(), name, url, walkedAs, cancellation, block, &special);
        if (!identity.ok()) {
            if (special)
                file.outcome = Candidate::Outcome::special;
            else
                file.fail(identity.error());
            return;
        }
        // What an entry of the file needs, from the look at the very file just checked, read as
        // a listing reads it; the entry itself is made when one is shown.
        const struct statx& item = identity->last;
        const QByteArray digest = QByteArray::fromHex(identity->digest.toLatin1());
        if (deviceOf(item) != file.member.device() || item.stx_ino != file.member.inode()
            || qint64(item.stx_size) != file.member.size() || digest.size() != qsizetype(file.digest.size())) {
            file.fail(changed(url));
            return;
        }
        ChildEntryReader::Facts facts = place.reader.readFacts(folder->get(), name, item);
        if (!facts.tags.isEmpty()) {
            const std::lock_guard lock(tagsMutex);
            place.names->setTags(file.member.nameInFolder(), std::move(facts.tags));
        }
        file.member.setRead(item, facts.isWritable);
        std::copy(digest.cbegin(), digest.cend(), file.digest.begin());
        file.byteCount = identity->byteCount;
        file.outcome = Candidate::Outcome::hashed;
    });
    if (cancellation.isCancelled())
        return Error::cancelled();

    // Every folder of a file read must still be where the walk found it, checked from the top
    // after the reads: one check covers all the folders that share a way down.
    const quint64 read = CreativePinnedDirectory::now();
    for (const std::uint32_t index : walkOrder) {
        Candidate& file = files[index];
        if (file.outcome == Candidate::Outcome::hashed && !walked[file.folder].directory->validate(read).ok())
            file.fail(changed(walked[file.folder].reader.childUrl(file.member.nameBytes())));
    }
    std::vector<std::uint32_t>().swap(walkOrder);

    // The listing's name order of some files of one size (names by the collator, then the
    // paths as text), each path made once.
    const QCollator& collator = NameSort::collator();
    const auto sortByName = [&](std::vector<Candidate*>& some) {
        struct Key {
            QString name;
            QString path;
            Candidate* file;
        };
        std::vector<Key> keys;
        keys.reserve(some.size());
        for (Candidate* file : some) {
            QString name = file->member.name();
            QString path = walked[file->folder].reader.folderText() + name;
            keys.push_back(Key{std::move(name), std::move(path), file});
        }
        std::sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
            const int order = collator.compare(a.name, b.name);
            return order != 0 ? order < 0 : a.path < b.path;
        });
        for (std::size_t i = 0; i < keys.size(); ++i)
            some[i] = keys[i].file;
    };

    // Sizes ascending, each size's issues in name order, each set's members in name order. A
    // set has two members at least. The files of each size are given back once their sets are
    // made.
    result.groups.reserve(files.size() / 2);
    std::vector<Candidate*> failed;
    std::vector<Candidate*> hashed;
    std::vector<Candidate*> same;
    while (!files.empty()) {
        const qint64 size = files.front().member.size();
        std::size_t count = 0;
        failed.clear();
        hashed.clear();
        for (; count < files.size() && files[count].member.size() == size; ++count) {
            Candidate& file = files[count];
            if (file.outcome == Candidate::Outcome::pending
                || (file.outcome == Candidate::Outcome::failed && file.error->isCancelled()))
                return Error::cancelled();
            if (file.outcome == Candidate::Outcome::failed) {
                failed.push_back(&file);
                ++result.skippedCount;
            } else if (file.outcome == Candidate::Outcome::special) {
                ++result.skippedCount;
            } else {
                hashed.push_back(&file);
                ++result.hashedCount;
            }
        }
        sortByName(failed);
        for (const Candidate* file : failed)
            result.issues.push_back(
                ScanIssue{walked[file->folder].reader.childUrl(file->member.nameBytes()), file->error->text()});
        std::sort(hashed.begin(), hashed.end(), [](const Candidate* a, const Candidate* b) {
            return a->digest != b->digest ? a->digest < b->digest : a->walkOrder < b->walkOrder;
        });
        for (std::size_t at = 0; at < hashed.size();) {
            std::size_t end = at + 1;
            while (end < hashed.size() && hashed[end]->digest == hashed[at]->digest)
                ++end;
            if (end - at >= 2) {
                same.assign(hashed.begin() + std::ptrdiff_t(at), hashed.begin() + std::ptrdiff_t(end));
                sortByName(same);
                std::vector<DuplicateMember> members;
                members.reserve(same.size());
                for (Candidate* file : same)
                    members.push_back(std::move(file->member));
                result.groups.emplace_back(same.front()->digest, same.front()->byteCount, std::move(members));
            }
            at = end;
        }
        // What was kept of these files is in the result now.
        files.erase(files.begin(), files.begin() + std::ptrdiff_t(count));
    }
    // No two sets share a size and a digest, so the order is total: a plain sort needs no
    // buffer beside a hundred thousand sets.
    std::sort(result.groups.begin(), result.groups.end(), DuplicateSet::order);
    return result;
}

} // namespace dozi
