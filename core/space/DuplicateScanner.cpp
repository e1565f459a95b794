#include "space/DuplicateScanner.h"

#include "common/FileUrl.h"
#include "platform/FileFlags.h"
#include "platform/FileIdentity.h"
#include "platform/PseudoFileSystems.h"
#include "platform/ResourceForks.h"
#include "platform/UniqueFd.h"
#include "space/ContentIdentityStream.h"
#include "space/ScanObserver.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <memory>
#include <optional>
#include <unordered_set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace dozi {

namespace {

// Hashing threads of the scanner's own: SHA-256 of one core is slower than the page cache.
constexpr unsigned maximumHashThreads = 4;

QString deviceOf(const FileEntry& entry)
{
    const QString& identity = entry.resourceIdentity();
    return identity.left(identity.indexOf(u':'));
}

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

struct Folder {
    QUrl url;
    QString device;
};

// One file to hash and what came of it.
struct HashJob {
    const FileEntry* entry = nullptr;
    std::optional<Result<bool>> outcome; // true: hashed; false: special file, skipped
    QString digest;
    qint64 byteCount = 0;
    std::optional<Error> failure;
};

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

Result<DuplicateScanner::ContentIdentity> DuplicateScanner::stableHash(const FileEntry& entry,
                                                                       const CancellationFlag& cancellation,
                                                                       char* block, bool* special)
{
    const QUrl& url = entry.url();
    ScanObserver* observer = ScanObserver::current();
    if (observer)
        observer->hashing(url);

    // The file is reached through its folder, opened without following a link: a folder that
    // turned into a link since the walk is a change, never a way to somewhere else.
    UniqueFd folder(::open(pathBytes(parentUrl(url)).constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder)
        return errno == ELOOP || errno == ENOTDIR ? changed(url) : lastPosixError(urlPath(parentUrl(url)));

    // The item read afresh through that folder: one lookup of one name, where a read by path
    // would walk the whole path again (and read tags and access rights the checks never use).
    const QByteArray name = urlNameBytes(url);
    struct stat item;
    if (::fstatat(folder.get(), name.constData(), &item, AT_SYMLINK_NOFOLLOW) != 0)
        return lastPosixError(urlPath(url));
    const std::optional<Date> modifiedAt = modificationOf(item);
    if (identityText(item) != entry.resourceIdentity() || qint64(item.st_size) != entry.size ||
        modifiedAt != entry.modifiedAt || isDataless(item) || S_ISDIR(item.st_mode) || S_ISLNK(item.st_mode))
        return changed(url);
    // Opening a device or a pipe can act on it or block: only regular files are opened.
    if (!S_ISREG(item.st_mode)) {
        // An item that was never a regular file is passed over (it is the very item listed).
        if (special)
            *special = true;
        return changed(url);
    }

    UniqueFd fd(::openat(folder.get(), name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd)
        return lastPosixError(urlPath(url));
    struct stat opened;
    if (::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_size != entry.size ||
        isDataless(opened) || identityText(opened) != entry.resourceIdentity())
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
    if (::fstatat(folder.get(), name.constData(), &last, AT_SYMLINK_NOFOLLOW) != 0)
        return lastPosixError(urlPath(url));
    if (identityText(last) != entry.resourceIdentity() || last.st_size != opened.st_size ||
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
    std::unique_ptr<char[]> block(new char[blockSize]);
    Result<ContentIdentity> identity = stableHash(entry, cancellation, block.get());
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

    DuplicateScanResult result;
    std::vector<Folder> stack{{root, deviceOf(*chosen)}};
    std::map<qint64, std::vector<FileEntry>> buckets;
    std::unordered_set<QString> identities;
    ScanObserver* observer = ScanObserver::current();

    while (!stack.empty()) {
        const Folder folder = std::move(stack.back());
        stack.pop_back();
        if (cancellation.isCancelled())
            return Error::cancelled();
        if (observer)
            observer->listing(folder.url);
        Result<std::vector<FileEntry>> listed = directory_.entries(folder.url, showHidden, cancellation);
        if (!listed.ok()) {
            if (listed.error().isCancelled() || cancellation.isCancelled())
                return Error::cancelled();
            if (folder.url == root)
                return listed.error();
            result.issues.push_back(ScanIssue{folder.url, listed.error().text()});
            ++result.skippedCount;
            continue;
        }
        for (FileEntry& entry : listed.value()) {
            if (cancellation.isCancelled())
                return Error::cancelled();
            ++result.scannedCount;
            if (entry.availability == FileAvailability::unavailable) {
                // The listing found it but could not read it: the scan says so by its name.
                Result<FileEntry> again = DirectoryService::entry(entry.url());
                result.issues.push_back(
                    ScanIssue{entry.url(), again.ok() ? changed(entry.url()).text() : again.error().text()});
                ++result.skippedCount;
            } else if (entry.isSymbolicLink || entry.isPackage || entry.availability != FileAvailability::local ||
                entry.isDownloading) {
                ++result.skippedCount;
            } else if (entry.isDirectory) {
                QString device = deviceOf(entry);
                if (PseudoFileSystems::neverListed(entry.url(), device != folder.device))
                    ++result.skippedCount;
                else
                    stack.push_back(Folder{entry.url(), std::move(device)});
            } else if (!identities.insert(entry.resourceIdentity()).second) {
                ++result.skippedCount;
            } else {
                buckets[entry.size].push_back(std::move(entry));
            }
        }
    }

    // Sizes ascending, each bucket in name order: the order of every issue and group.
    std::vector<std::vector<FileEntry>*> hashed;
    std::vector<HashJob> jobs;
    for (auto& [size, bucket] : buckets) {
        if (bucket.size() < 2)
            continue;
        std::sort(bucket.begin(), bucket.end(), DirectoryService::nameOrder);
        hashed.push_back(&bucket);
        for (const FileEntry& entry : bucket)
            jobs.push_back(HashJob{&entry, std::nullopt, {}, 0, std::nullopt});
    }
    runHashJobs(jobs.size(), cancellation, [&](size_t index, char* block) {
        HashJob& job = jobs[index];
        bool special = false;
        Result<ContentIdentity> identity = stableHash(*job.entry, cancellation, block, &special);
        if (identity.ok()) {
            job.digest = identity->digest;
            job.byteCount = identity->byteCount;
            job.outcome = Result<bool>(true);
        } else if (special) {
            job.outcome = Result<bool>(false);
        } else {
            job.outcome = Result<bool>(identity.error());
        }
    });

    size_t next = 0;
    for (std::vector<FileEntry>* bucket : hashed) {
        std::map<QString, std::vector<FileEntry>> byDigest;
        std::map<QString, qint64> byteCounts;
        for (size_t i = 0; i < bucket->size(); ++i, ++next) {
            HashJob& job = jobs[next];
            if (!job.outcome || (!job.outcome->ok() && job.outcome->error().isCancelled()))
                return Error::cancelled();
            if (!job.outcome->ok()) {
                result.issues.push_back(ScanIssue{job.entry->url(), job.outcome->error().text()});
                ++result.skippedCount;
            } else if (!job.outcome->value()) {
                ++result.skippedCount;
            } else {
                ++result.hashedCount;
                byDigest[job.digest].push_back(*job.entry);
                byteCounts[job.digest] = job.byteCount;
            }
        }
        for (auto& [digest, members] : byDigest) {
            if (members.size() >= 2)
                result.groups.push_back(DuplicateGroup{digest, byteCounts[digest], std::move(members)});
        }
    }
    std::stable_sort(result.groups.begin(), result.groups.end(), DuplicateGroup::order);
    return result;
}

} // namespace dozi
