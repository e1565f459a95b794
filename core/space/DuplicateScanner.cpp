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
#include <atomic>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_set>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unordered_set>
#include <unistd.h>

namespace dozi {

namespace {

// Hashing threads of the scanner's own: SHA-256 of one core is slower than the page cache.
constexpr unsigned maximumHashThreads = 4;

bool sameRecord(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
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

// A file the walk kept, with only what grouping it and checking it again need: its folder,
// its name, what it was, and its place in the walk. Its entry is made once it is read.
struct Candidate {
    CreativePinnedDirectory::Ptr folder;
    FolderPlace::Ptr folderPlace;
    QByteArray name;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedSeconds = 0;
    qint64 modifiedNanoseconds = 0;
    std::size_t order = 0;
};

// One file to hash and what came of it.
struct HashJob {
    const Candidate* candidate = nullptr;
    QUrl url;
    std::optional<Result<bool>> outcome; // true: hashed; false: special file, skipped
    QString digest;
    qint64 byteCount = 0;
    std::optional<FileEntry> entry; // for a file hashed
};

// The files counted already, by device and inode: a hard link is one file.
struct IdentityHash {
    std::size_t operator()(const std::pair<quint64, quint64>& identity) const
    {
        return std::size_t((identity.first * 0x9E3779B97F4A7C15ULL) ^ identity.second);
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
    // not the file that was measured.
    qint64 total = 0;
    while (total < opened.st_size) {
        if (cancellation.isCancelled())
            return Error::cancelled();
        const ssize_t n = readSome(fd.get(), block, size_t(std::min<qint64>(blockSize, opened.st_size - total)));
        if (n < 0)
            return lastPosixError(urlPath(url));
        if (n == 0)
            return changed(url);
        stream.data(QByteArrayView(block, n));
        total += n;
        if (observer)
            observer->blockHashed(url, total);
    }
    const ssize_t beyond = readSome(fd.get(), block, 1);
    if (beyond < 0)
        return lastPosixError(urlPath(url));
    if (beyond > 0)
        return changed(url);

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
    struct stat after;
    if (::fstat(fd.get(), &after) != 0 || !sameRecord(opened, after))
        return changed(url);
    struct stat last;
    if (::fstatat(folder, name.constData(), &last, AT_SYMLINK_NOFOLLOW) != 0)
        return lastPosixError(urlPath(url));
    if (identityText(last) != walked.identity || last.st_size != opened.st_size ||
        modificationOf(last) != modifiedAt)
        return changed(url);

    std::optional<QString> digest = stream.finish();
    if (!digest)
        return changed(url);
    return ContentIdentity{*digest, qint64(opened.st_size) + *forkLength};
}

Result<bool> DuplicateScanner::verify(const FileEntry& entry, const QString& digest,
                                      CancellationFlag cancellation) const
{
    // The file is reached through its folder, opened without following a link: a folder that
    // turned into a link since the walk is a change, never a way to somewhere else.
    const QUrl& url = entry.url();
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
        root, showHidden, [](const QString&) { return false; }, FolderOutline::EntryTypes::reported,
        FolderWalk::DescendNamed([](QByteArrayView name, const FolderOutline& parent) {
            // Read ahead only on the same device: a mount inside is judged when it is taken.
            Result<CreativePinnedDirectory::Descriptor> above = parent.directory()->descriptor();
            struct statx item;
            return above.ok()
                && ::statx(above->get(), name.toByteArray().constData(), lookupFlags, STATX_TYPE, &item) == 0
                && S_ISDIR(item.stx_mode) && deviceOf(item) == quint64(parent.directory()->identity().st_dev);
        }),
        FolderWalk::Confirmation::byCaller);
    const int rootLevels = levelsOf(root);

    DuplicateScanResult result;
    std::map<qint64, std::vector<Candidate>> buckets;
    std::unordered_set<std::pair<quint64, quint64>, IdentityHash> identities;
    ScanObserver* observer = ScanObserver::current();
    std::size_t walked = 0;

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
            const QByteArray name = view.toByteArray();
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
            if (S_ISLNK(item.stx_mode) || S_ISDIR(item.stx_mode) || isDataless(item)
                || !identities.emplace(deviceOf(item), item.stx_ino).second) {
                ++result.skippedCount;
                return;
            }
            buckets[qint64(item.stx_size)].push_back(Candidate{
                outline.directory(), outline.place(), name, deviceOf(item), item.stx_ino, qint64(item.stx_size),
                item.stx_mtime.tv_sec, item.stx_mtime.tv_nsec, walked++});
        });
        if (stop)
            return *stop;
        walk.release(std::move(outline));
    }

    // The files of every size shared by two or more, read in the order they were walked, so
    // each folder is reached from one near it.
    std::vector<std::vector<Candidate>*> hashed;
    std::vector<HashJob> jobs;
    for (auto& [size, bucket] : buckets) {
        if (bucket.size() < 2)
            continue;
        hashed.push_back(&bucket);
        for (const Candidate& candidate : bucket)
            jobs.push_back(HashJob{&candidate, {}, std::nullopt, {}, 0, std::nullopt});
    }
    std::vector<std::size_t> walkOrder(jobs.size());
    for (std::size_t i = 0; i < jobs.size(); ++i)
        walkOrder[i] = i;
    std::sort(walkOrder.begin(), walkOrder.end(),
              [&](std::size_t a, std::size_t b) { return jobs[a].candidate->order < jobs[b].candidate->order; });
    std::mutex checkedMutex;
    std::unordered_set<const CreativePinnedDirectory*> checkedFolders;
    runHashJobs(jobs.size(), cancellation, [&](size_t index, char* block) {
        HashJob& job = jobs[walkOrder[index]];
        const Candidate& file = *job.candidate;
        const ChildEntryReader reader(file.folderPlace->pathBytes());
        job.url = reader.childUrl(file.name);
        if (observer)
            observer->hashing(job.url);
        // The folder's own name is checked before the first file in it is opened, the whole
        // way down once for all files, after they are read.
        bool first = false;
        {
            const std::lock_guard lock(checkedMutex);
            first = checkedFolders.insert(file.folder.get()).second;
        }
        Result<CreativePinnedDirectory::Descriptor> folder = file.folder->descriptor();
        if (!folder.ok() || (first && !file.folder->validateInParent().ok())) {
            job.outcome = Result<bool>(changed(job.url));
            return;
        }
        bool special = false;
        const Walked walkedAs{identityText(file.device, file.inode), file.size,
                              Date::fromUnixTimespec(file.modifiedSeconds, file.modifiedNanoseconds)};
        Result<ContentIdentity> identity =
            stableHash(folder->get(), file.name, job.url, walkedAs, cancellation, block, &special);
        if (!identity.ok()) {
            job.outcome = special ? Result<bool>(false) : Result<bool>(identity.error());
            return;
        }
        // The entry of a file read, as a listing makes it, from the very file just checked.
        struct statx item;
        if (::statx(folder->get(), file.name.constData(), lookupFlags, STATX_BASIC_STATS | STATX_BTIME, &item) != 0
            || deviceOf(item) != file.device || item.stx_ino != file.inode || qint64(item.stx_size) != file.size) {
            job.outcome = Result<bool>(changed(job.url));
            return;
        }
        job.entry.emplace(reader.read(folder->get(), file.name, job.url, item));
        job.digest = identity->digest;
        job.byteCount = identity->byteCount;
        job.outcome = Result<bool>(true);
    });
    if (cancellation.isCancelled())
        return Error::cancelled();

    // Every folder of a file read must still be where the walk found it, checked from the top
    // after the reads: one check covers all the folders that share a way down.
    const quint64 read = CreativePinnedDirectory::now();
    for (const std::size_t index : walkOrder) {
        HashJob& job = jobs[index];
        if (job.outcome && job.outcome->ok() && job.outcome->value() && !job.candidate->folder->validate(read).ok()) {
            job.outcome = Result<bool>(changed(job.url));
            job.entry.reset();
        }
    }

    // Sizes ascending, each bucket in name order: the order of every issue and group.
    size_t first = 0;
    for (std::vector<Candidate>* bucket : hashed) {
        const std::size_t count = bucket->size();
        // The listing's name order (names by the collator, then the paths as text), each
        // path made once.
        struct Key {
            QString name;
            QString path;
        };
        std::vector<Key> keys;
        keys.reserve(count);
        for (std::size_t i = first; i < first + count; ++i) {
            const HashJob& job = jobs[i];
            if (!job.outcome || (!job.outcome->ok() && job.outcome->error().isCancelled()))
                return Error::cancelled();
            keys.push_back(Key{displayPath(job.candidate->name), urlPath(job.url)});
        }
        std::vector<std::size_t> byName(count);
        for (std::size_t i = 0; i < count; ++i)
            byName[i] = i;
        const QCollator& collator = NameSort::collator();
        std::sort(byName.begin(), byName.end(), [&](std::size_t a, std::size_t b) {
            const int order = collator.compare(keys[a].name, keys[b].name);
            return order != 0 ? order < 0 : keys[a].path < keys[b].path;
        });
        std::map<QString, std::vector<FileEntry>> byDigest;
        std::map<QString, qint64> byteCounts;
        for (const std::size_t at : byName) {
            HashJob& job = jobs[first + at];
            if (!job.outcome->ok()) {
                result.issues.push_back(ScanIssue{job.url, job.outcome->error().text()});
                ++result.skippedCount;
            } else if (!job.outcome->value()) {
                ++result.skippedCount;
            } else {
                ++result.hashedCount;
                byDigest[job.digest].push_back(std::move(*job.entry));
                byteCounts[job.digest] = job.byteCount;
            }
        }
        for (auto& [digest, members] : byDigest) {
            if (members.size() >= 2)
                result.groups.push_back(DuplicateGroup{digest, byteCounts[digest], std::move(members)});
        }
        first += count;
    }
    std::stable_sort(result.groups.begin(), result.groups.end(), DuplicateGroup::order);
    return result;
}

} // namespace dozi
