/*
 * Gathers the entries of a folder tree, checks reviewed items against the disk again and hashes
 * file contents. walk() turns a root into Tracked records, each tied to the pinned root and a
 * relative path; parent() follows that path from the pinned root to reach the item's folder, and
 * hash() reads the file through it. tracked() rebuilds such a record from a stored candidate and
 * refuses it when something changed in between. A Budget from makeBudget() is passed by reference
 * through walks and hashes, so they draw on the same entry count, byte count and deadline. The
 * remaining methods vet scopes and tidy results.
 */
#include "review/SmartReviewService.h"

#include "common/FileUrl.h"
#include "common/ResolvedPath.h"
#include "listing/CreativeDirectoryCursor.h"
#include "listing/CreativeLocalFile.h"
#include "listing/DirectoryService.h"
#include "platform/FileFlags.h"
#include "platform/FileIdentity.h"
#include "platform/PseudoFileSystems.h"
#include "platform/ResourceForks.h"
#include "platform/ReviewScopeProfile.h"
#include "space/ContentIdentityStream.h"
#include "space/ReviewNameLists.h"
#include "space/ScanObserver.h"
#include "space/SpaceReviewResult.h"
#include "space/SpaceReviewService.h"

#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <unistd.h>
#include <unordered_set>

namespace dozi {

namespace {

// Composed form, so that an accented letter stored as one code point equals the same letter stored
// as base plus accent.
QString nfc(const QString& text) { return text.normalized(QString::NormalizationForm_C); }

bool atOrBelow(const QString& path, const QString& folder)
{
    // The added slash keeps siblings out: "/a/bc" starts with "/a/b" but is not below it.
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

QUrl under(const QUrl& home, const char* relative)
{
    return fileUrl(urlPath(home) + QLatin1Char('/') + QLatin1String(relative));
}

Error budgetOmitted() { return Error::unavailable(QStringLiteral("Content hash omitted by time/file-size limit.")); }

} // namespace

SmartReviewService::SmartReviewService(const QUrl& home)
    : SmartReviewService(home, nullptr, nullptr, nullptr, std::nullopt)
{
}

// A missing reader, clock or location list falls back to the real one. The observer has no default
// and may stay empty; walk() tests it before calling.
SmartReviewService::SmartReviewService(const QUrl& home, Indexed indexed, Observed observed,
                                       std::shared_ptr<const Clock> clock,
                                       std::optional<std::vector<SmartReviewLocation>> locations)
    : home_(standardized(home)),
      indexed_(indexed ? std::move(indexed)
                       : Indexed([](const QUrl& url) { return SmartReviewMetadataReader::indexed(url); })),
      observed_(std::move(observed)),
      clock_(clock ? std::move(clock) : Clock::system()),
      locations_(locations ? std::move(*locations) : SmartReviewService::locations(home_))
{
}

std::vector<SmartReviewLocation> SmartReviewService::locations(const QUrl& home)
{
    // Standardized here as well, since a caller may pass a home that has not been through the
    // constructor.
    const QUrl base = standardized(home);
    std::vector<SmartReviewLocation> all;
    for (const DeveloperCacheLocation& cache : SpaceReviewService::developerCacheLocations(base))
        all.push_back({SmartReviewCategory::developerCaches, cache.name, cache.url});
    all.push_back({SmartReviewCategory::unusedApplications, QStringLiteral("Applications"),
                   fileUrl(QStringLiteral("/usr/local/share/applications"))});
    all.push_back({SmartReviewCategory::unusedApplications, QStringLiteral("Your applications"),
                   under(base, ".local/share/applications")});
    all.push_back({SmartReviewCategory::unusedApplications, QStringLiteral("System applications (inventory only)"),
                   fileUrl(QStringLiteral("/usr/share/applications"))});
    all.push_back({SmartReviewCategory::appLeftovers, QStringLiteral("Caches"), under(base, ".cache")});
    all.push_back({SmartReviewCategory::appLeftovers, QStringLiteral("Application Support"), under(base, ".local/share")});
    all.push_back({SmartReviewCategory::appLeftovers, QStringLiteral("Preferences"), under(base, ".config")});
    return all;
}

// Judges by the metadata already gathered and does not touch the disk. walk() uses it to decide
// whether to enter an item, hash() to refuse one, so a change here affects both.
bool SmartReviewService::Tracked::eligibleMetadata() const
{
    if (policyExcluded || entry.isSymbolicLink || entry.availability != FileAvailability::local || entry.isDownloading)
        return false;
    return !ReviewNameLists::incompleteDownloadExtensions().contains(ReviewNameLists::extension(urlName(entry.url())));
}

SmartReviewService::Budget SmartReviewService::makeBudget(int maximum, double seconds) const
{
    Budget budget;
    budget.maximum = maximum;
    // A year stands for any longer limit: the instant must not overflow.
    const double bounded = std::clamp(seconds, 0.0, 365.0 * 86400);
    // The deadline is on the monotonic clock, so setting the system time neither shortens nor
    // extends it. A negative limit is clamped to 0 and gives a deadline of now.
    budget.deadline =
        clock_->monotonicNow() + std::chrono::duration_cast<Clock::Instant::duration>(std::chrono::duration<double>(bounded));
    return budget;
}

// Depth first, with one open listing per level on a stack and one name read per round.
// Cancellation and a root cursor that cannot be created come back as an error; other trouble is
// noted in the issues, and the entries found so far are kept. The caller must therefore look at
// `complete` before treating the list as the whole tree.
Result<SmartReviewService::Walk> SmartReviewService::walk(const QUrl& root, const SmartReviewOptions& options,
                                                          Budget& budget, const CancellationFlag& cancellation) const
{
    Walk result;
    if (budget.visited >= budget.maximum || deadlineReached(budget)) {
        budget.halted = true;
        result.issues.push_back(ScanIssue{root, QStringLiteral("Entry/time budget reached; remaining items are unverified.")});
        return result;
    }
    const auto refused = [&](const QString& message) {
        result.issues.push_back(ScanIssue{root, message});
        return result;
    };
    Result<FileEntry> rootEntry = DirectoryService::entry(root);
    if (!rootEntry.ok())
        return refused(rootEntry.error().text());
    if (!rootEntry->isDirectory || rootEntry->isPackage || rootEntry->isSymbolicLink ||
        rootEntry->availability != FileAvailability::local || rootEntry->isDownloading)
        return refused(QStringLiteral("Choose a complete physical local folder."));
    Result<CreativePinnedDirectory::Ptr> pinned = CreativePinnedDirectory::open(root);
    if (!pinned.ok())
        return refused(pinned.error().text());
    const CreativePinnedDirectory::Ptr anchor = pinned.value();
    // The entry was looked up by path and the folder opened afterwards. Equal identities show that
    // both steps met the same folder.
    if (identityText(anchor->identity()) != rootEntry->resourceIdentity())
        return refused(QStringLiteral("The selected folder changed."));

    struct Listing {
        std::unique_ptr<CreativeDirectoryCursor> cursor;
        QUrl url;
    };
    Result<std::unique_ptr<CreativeDirectoryCursor>> first =
        CreativeDirectoryCursor::create(anchor, QString(), cancellation);
    if (!first.ok())
        return first.error();
    std::vector<Listing> stack;
    stack.push_back(Listing{std::move(first).value(), root});
    // Set once the root is open, and taken back below when the budget runs out, a folder is
    // abandoned or the depth limit is met. Items skipped by policy leave it true.
    result.complete = true;

    std::vector<QString> projects;
    for (const QUrl& project : options.activeProjectRoots)
        projects.push_back(urlPath(standardized(project)));

    while (!stack.empty()) {
        // This reference points into the vector, and a push could move its elements. The step
        // therefore leaves a new listing in `opened`, and it is pushed only after the step has
        // returned.
        Listing& top = stack.back();
        if (cancellation.isCancelled())
            return Error::cancelled();
        // Tested before the cursor can say whether a name is left: with a maximum of 3, a folder
        // of exactly three files halts in the fourth round and counts as incomplete.
        if (budget.visited >= budget.maximum || deadlineReached(budget)) {
            budget.halted = true;
            result.issues.push_back(ScanIssue{root, QStringLiteral("Entry/time budget reached; remaining paths are unknown.")});
            result.complete = false;
            return result;
        }
        // One name; a failing step abandons the listing on top and names it.
        std::optional<Listing> opened;
        const Status step = [&]() -> Status {
            Result<std::optional<QByteArray>> next = top.cursor->next(true);
            if (!next.ok())
                return next.error();
            if (!next.value()) {
                // This destroys the listing that `top` refers to, so the step must return without
                // using it again.
                stack.pop_back();
                return {};
            }
            // Counted before the checks below, so items that are skipped or fail also use up the
            // budget. Reaching the end of a folder does not.
            ++budget.visited;
            const QByteArray name = *next.value();
            const QString nameText = QString::fromUtf8(name);
            const QString& parentPath = top.cursor->relativePath();
            const QString path = parentPath.isEmpty() ? nameText : parentPath + QLatin1Char('/') + nameText;
            // Built from the raw bytes and not from nameText, where fromUtf8 replaces whatever is
            // not valid UTF-8.
            const QUrl url = childUrlFromBytes(top.url, name);
            const CreativePinnedDirectory::Ptr& folder = top.cursor->directory();

            Result<struct stat> status = folder->metadata(name, true);
            if (!status.ok())
                return status.error();
            if (observed_)
                observed_(url);
            const bool isFolder = S_ISDIR(status->st_mode);
            // Pipes, sockets and devices get no entry. They are noted as excluded and counted as
            // skipped before DirectoryService looks at them.
            if (!isFolder && !S_ISREG(status->st_mode)) {
                result.excludedPaths << path;
                ++budget.skipped;
                return {};
            }
            Result<FileEntry> entry = DirectoryService::entry(url);
            if (!entry.ok())
                return entry.error();
            DOZI_TRY(folder->validate());
            // The status came through the pinned folder, the entry by path. If the two differ, the
            // name led to different items, and the error abandons the folder in which it was
            // found.
            if (identityText(*status) != entry->resourceIdentity())
                return Error::changed(QStringLiteral("The item changed during metadata inspection."));

            const QString itemPath = urlPath(url);
            // The name test applies to files as well as folders. A project at /home/u/app holds
            // back itself and /home/u/app/src, but not /home/u/app2.
            bool excluded = ReviewNameLists::neverEnteredFolders().contains(nameText) ||
                            std::any_of(projects.begin(), projects.end(),
                                        [&](const QString& project) { return atOrBelow(itemPath, project); });
            // Pseudo file systems are held back like dependency folders.
            if (isFolder && !excluded)
                excluded = PseudoFileSystems::neverListed(url, status->st_dev != folder->identity().st_dev);
            // Records share the pinned root and store the path relative to it, which is what
            // parent() needs to find the item's folder again.
            Tracked item{*entry, anchor, root, path, excluded};
            const bool enter = item.eligibleMetadata() && !entry->isPackage;
            // Recorded even when it is not entered, so a package or an excluded folder appears
            // both in the entries and in excludedPaths.
            result.entries.push_back(std::move(item));
            if (!enter) {
                result.excludedPaths << path;
                ++budget.skipped;
                return {};
            }
            if (!entry->isDirectory)
                return {};
            // The stack holds the root too. With a limit of 3, the root, a and a/b can be open;
            // a/b/c is recorded but its contents are not read. This also bounds how many cursors
            // are held at once.
            if (stack.size() >= size_t(depthLimit)) {
                result.excludedPaths << path;
                result.issues.push_back(ScanIssue{url, QStringLiteral("Directory depth limit reached.")});
                result.complete = false;
                return {};
            }
            Result<CreativePinnedDirectory::Ptr> child = folder->child(name, &status.value());
            if (!child.ok())
                return child.error();
            Result<std::unique_ptr<CreativeDirectoryCursor>> cursor =
                CreativeDirectoryCursor::create(child.value(), path, cancellation);
            if (!cursor.ok())
                return cursor.error();
            opened = Listing{std::move(cursor).value(), url};
            return {};
        }();
        // Only the folder being read is given up: its parents go on with their next names, and
        // entries already recorded from it stay. A step that popped its listing returns success,
        // so the back of the stack is still the folder that failed.
        if (!step.ok()) {
            if (step.error().isCancelled() || cancellation.isCancelled())
                return Error::cancelled();
            result.issues.push_back(ScanIssue{stack.back().url, step.error().text()});
            stack.pop_back();
            result.complete = false;
            continue;
        }
        if (opened)
            stack.push_back(std::move(*opened));
    }
    return result;
}

// Returns the folder that holds the item. For "a/b/c.txt" it opens a, then b, and returns b; for
// "c.txt" the loop does not run and the pinned root itself is returned. Each level is looked up
// afresh, so a folder removed since the walk ends in an error.
Result<CreativePinnedDirectory::Ptr> SmartReviewService::parent(const Tracked& item)
{
    const QStringList pieces = item.path.split(u'/', Qt::SkipEmptyParts);
    CreativePinnedDirectory::Ptr current = item.anchor;
    for (qsizetype i = 0; i + 1 < pieces.size(); ++i) {
        const QByteArray name = pieces[i].toUtf8();
        Result<struct stat> status = current->metadata(name, true);
        if (!status.ok())
            return status.error();
        Result<CreativePinnedDirectory::Ptr> next = current->child(name, &status.value());
        if (!next.ok())
            return next.error();
        current = std::move(next).value();
    }
    return current;
}

// Checks the scope before the file, as the file is reached through the scope. The record returned
// carries the fresh entry and a newly pinned root, with the candidate's relative path, so it can
// go to hash() like one from walk().
Result<SmartReviewService::Tracked> SmartReviewService::tracked(const SmartReviewCandidate& candidate) const
{
    Result<FileEntry> scope = DirectoryService::entry(candidate.scopeRoot);
    if (!scope.ok())
        return scope.error();
    const QString scopePath = urlPath(candidate.scopeRoot);
    // Resolving follows links at every level of the path, so a parent folder replaced by a link
    // shows here even though the scope itself is no link.
    const QString resolved = urlPath(standardized(fileUrlFromBytes(resolvedPath(pathBytes(candidate.scopeRoot)))));
    if (!scope->isDirectory || scope->isPackage || scope->isSymbolicLink ||
        scope->availability != FileAvailability::local || scope->isDownloading || resolved != scopePath ||
        scope->resourceIdentity() != candidate.scopeIdentity)
        return Error::changed(QStringLiteral("A reviewed containing folder changed."));
    Result<CreativePinnedDirectory::Ptr> pinned = CreativePinnedDirectory::open(candidate.scopeRoot);
    if (!pinned.ok())
        return pinned.error();
    Result<FileEntry> fresh = DirectoryService::entry(candidate.entry.url());
    if (!fresh.ok())
        return fresh.error();
    // Not marked as excluded: the policy tests that walk() makes are not repeated here.
    Tracked record{*fresh, pinned.value(), candidate.scopeRoot, candidate.relativePath, false};
    Result<CreativePinnedDirectory::Ptr> folder = parent(record);
    if (!folder.ok())
        return folder.error();
    Result<struct stat> status = folder.value()->metadata(urlNameBytes(fresh->url()), true);
    if (!status.ok())
        return status.error();
    // Identity alone would miss a file rewritten in place, which is why time and size are compared
    // too. An edit that keeps the size still shows by its modification time.
    if (identityText(*status) != candidate.entry.resourceIdentity() || fresh->modifiedAt != candidate.entry.modifiedAt ||
        fresh->size != candidate.entry.size)
        return Error::changed(QStringLiteral("A reviewed file changed."));
    return record;
}

// Success means the folder may be walked. The tests run from plain path comparison to the
// resolving of links, and each refusal gives the same error.
Status SmartReviewService::validateScope(const QUrl& url, std::optional<SmartReviewCategory> role) const
{
    const Error refusal = Error::invalid(
        QStringLiteral("Choose a specific physical folder. Entire disks, home folders and private Mail stores are excluded."));
    const QString path = nfc(urlPath(url));
    const QString home = nfc(urlPath(home_));
    const QString library = home + QStringLiteral("/Library");
    // These are refused only as exact matches: /Users is turned away here, while a folder inside
    // it goes on to the tests below.
    for (const QString& exact : {QStringLiteral("/"), QStringLiteral("/Users"), QStringLiteral("/Volumes"),
                                 QStringLiteral("/System"), QStringLiteral("/Library"), QStringLiteral("/private"),
                                 home, library}) {
        if (path == exact)
            return refusal;
    }
    const QUrl standard = standardized(url);
    if (ReviewScopeProfile::refusedPlace(standard, home_))
        return refusal;
    // The exemption lifts only the private store tests. The exact paths and refused places above
    // have already been tested, and the link test at the end still applies. It needs the very
    // folder of a listed location, not one below it.
    bool exempt = false;
    if (role && *role == SmartReviewCategory::mailAttachmentCopies) {
        exempt = std::any_of(locations_.begin(), locations_.end(), [&](const SmartReviewLocation& location) {
            return location.category == SmartReviewCategory::mailAttachmentCopies &&
                   standardized(location.url) == standard;
        });
    }
    if (!exempt) {
        for (const char* store : {"/Mail", "/Messages", "/Containers", "/Group Containers"}) {
            if (atOrBelow(path, library + QLatin1String(store)))
                return refusal;
        }
        if (ReviewScopeProfile::inPrivateStore(standard, home_))
            return refusal;
    }
    // A link anywhere in the path makes the resolved path differ: /home/u/link leading to /data/x
    // resolves to /data/x and is refused. Without this, a link could lead past the path tests
    // above.
    const QUrl resolved = standardized(fileUrlFromBytes(resolvedPath(pathBytes(url))));
    if (nfc(urlPath(resolved)) != path)
        return refusal;
    return {};
}

// Hashes the data and then the resource fork into one digest, and returns it with their combined
// length. An unavailable error means a limit stood in the way, a changed error that the file no
// longer matches its record; callers can tell an omitted hash from a stale entry.
Result<SmartReviewService::Hash> SmartReviewService::hash(const Tracked& item, Budget& budget,
                                                          const SmartReviewOptions& options,
                                                          const CancellationFlag& cancellation) const
{
    if (cancellation.isCancelled())
        return Error::cancelled();
    const FileEntry& entry = item.entry;
    // These tests need only what is already in memory, so files over the limit are turned away
    // before a folder or file is opened.
    if (deadlineReached(budget) || !item.eligibleMetadata() || entry.isDirectory || entry.isPackage ||
        entry.size > options.maxHashFileBytes)
        return budgetOmitted();
    Result<CreativePinnedDirectory::Ptr> folder = parent(item);
    if (!folder.ok())
        return folder.error();
    const QByteArray name = urlNameBytes(entry.url());
    Result<struct stat> status = folder.value()->metadata(name, true);
    if (!status.ok())
        return status.error();
    // The record may be old by now. Identity, size and modification time must all match it; an
    // entry without a modification time cannot be compared and counts as changed.
    if (isDataless(*status) || identityText(*status) != entry.resourceIdentity() ||
        qint64(status->st_size) != entry.size || !entry.modifiedAt ||
        *entry.modifiedAt != Date::fromUnixTimespec(status->st_mtim.tv_sec, status->st_mtim.tv_nsec))
        return Error::changed(QStringLiteral("The file changed or became non-local before hashing."));
    Result<CreativeLocalFile::Ptr> file = CreativeLocalFile::open(name, folder.value(), *status, entry.url());
    if (!file.ok())
        return file.error();
    const int fd = file.value()->descriptor();

    // No fork and no support for forks both count as length 0. Other errors end the hash, as the
    // digest would otherwise leave out content that exists.
    const ResourceForks::Answer forkAnswer = ResourceForks::length(fd);
    qint64 forkLength = 0;
    if (forkAnswer.ok())
        forkLength = forkAnswer.value;
    else if (forkAnswer.error != ResourceForks::noFork && forkAnswer.error != ResourceForks::notSupported)
        return Error::posix(forkAnswer.error);
    // The whole file must fit in what is left before the first byte is read. With maxHashBytes 100
    // and 70 already hashed, a file of 25 with a fork of 10 is omitted, since 35 is more than 30.
    if (forkLength < 0 || forkLength >= 4294967296LL || entry.size + forkLength > options.maxHashFileBytes ||
        entry.size + forkLength > options.maxHashBytes - budget.hashed)
        return Error::unavailable(QStringLiteral("Content hash omitted by byte budget, including the resource fork."));
    const qint64 total = entry.size + forkLength;

    ScanObserver* observer = ScanObserver::current();
    ContentIdentityStream stream;
    // The stream is told the length of each part ahead of its bytes, so the loops below must
    // deliver exactly that many.
    stream.start(quint64(entry.size));
    QByteArray block(hashBlockBytes, Qt::Uninitialized);
    const auto readAt = [&](qint64 offset, qint64 wanted) {
        ssize_t n;
        do {
            // Repeats a read interrupted by a signal. Otherwise the raw count goes back to the
            // caller, which compares it with the count it wanted.
            n = ::pread(fd, block.data(), size_t(wanted), offset);
        } while (n < 0 && errno == EINTR);
        return n;
    };
    for (qint64 offset = 0; offset < entry.size;) {
        if (cancellation.isCancelled())
            return Error::cancelled();
        if (deadlineReached(budget))
            return Error::unavailable(QStringLiteral("Content hashing reached the time limit."));
        // The last block is cut to what remains: 10 bytes in blocks of 4 are read as 4, 4 and 2.
        // No read goes past the recorded size, so a short count means the file shrank; a failed
        // read gives -1 and is reported the same way.
        const qint64 wanted = std::min(entry.size - offset, hashBlockBytes);
        const ssize_t n = readAt(offset, wanted);
        if (n != wanted)
            return Error::changed(QStringLiteral("The file changed during hashing."));
        stream.data(QByteArrayView(block.constData(), n));
        offset += n;
        // Charged block by block, so the bytes of a file given up halfway stay spent.
        budget.hashed += n;
        if (observer)
            observer->blockHashed(entry.url(), offset);
    }
    // Exactly the measured size: content beyond it (a file that reports a wrong size) is a change.
    if (readAt(entry.size, 1) != 0)
        return Error::changed(QStringLiteral("The file changed during hashing."));

    // Called for a length of 0 too; the loop then does not run, and files with and without a fork
    // take the same steps.
    stream.startFork(quint64(forkLength));
    for (qint64 position = 0; position < forkLength;) {
        if (cancellation.isCancelled())
            return Error::cancelled();
        if (deadlineReached(budget))
            return Error::unavailable(QStringLiteral("Resource hashing reached the time limit."));
        const qint64 wanted = std::min(forkLength - position, hashBlockBytes);
        const ResourceForks::Answer read = ResourceForks::read(fd, block.data(), size_t(wanted), position);
        if (!read.ok() || read.value != wanted)
            return Error::changed(QStringLiteral("The resource fork changed."));
        stream.fork(QByteArrayView(block.constData(), wanted));
        position += wanted;
        budget.hashed += wanted;
    }
    // Comes after the last read, because an earlier check could not notice a change made while the
    // bytes were being read.
    DOZI_TRY(file.value()->validate());
    std::optional<QString> digest = stream.finish();
    if (!digest)
        return Error::changed(QStringLiteral("The file changed during hashing."));
    return Hash{*digest, total};
}

// Keeps the first of each standardized path in the order given, and returns the standardized form
// instead of the caller's spelling.
std::vector<QUrl> SmartReviewService::unique(const std::vector<QUrl>& urls)
{
    std::vector<QUrl> kept;
    std::unordered_set<QString> paths;
    for (const QUrl& url : urls) {
        const QUrl standard = standardized(url);
        if (paths.insert(urlPath(standard)).second)
            kept.push_back(standard);
    }
    return kept;
}

// Entries with one identity count once: two hard links to a 10 MB file add 10 MB, not 20. The sum
// saturates instead of overflowing.
qint64 SmartReviewService::uniqueBytes(const std::vector<FileEntry>& entries)
{
    std::unordered_set<QString> seen;
    qint64 total = 0;
    for (const FileEntry& entry : entries) {
        if (seen.insert(entry.resourceIdentity()).second)
            total = saturatingAdd(total, entry.size);
    }
    return total;
}

bool SmartReviewService::screenRecording(const QString& name) { return ReviewNameLists::hasScreenRecordingName(name); }

bool SmartReviewService::bundleID(const QString& name)
{
    // Turns away most names before the pattern runs. Empty pieces are dropped here, so "a..b.c"
    // passes with three, and the pattern then refuses it.
    if (name.split(u'.', Qt::SkipEmptyParts).size() < 3)
        return false;
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9-]+(\\.[A-Za-z0-9-]+){2,}$"));
    return pattern.match(name).hasMatch();
}

// Does nothing when the category has no section. For several problems the summary holds the latest
// message, while the issues keep them all.
void SmartReviewService::markIssue(Sections& sections, SmartReviewCategory category, const QUrl& url,
                                   const QString& message)
{
    const auto found = sections.find(category);
    if (found == sections.end())
        return;
    found->second.availability = SmartReviewAvailability::unavailable;
    found->second.summary = message;
    found->second.issues.push_back(ScanIssue{url, message});
}

// Largest first. Equal sizes are ordered by id, so the result does not depend on the order in
// which the folders were read.
void SmartReviewService::sortCandidates(std::vector<SmartReviewCandidate>& candidates)
{
    std::stable_sort(candidates.begin(), candidates.end(), [](const SmartReviewCandidate& a, const SmartReviewCandidate& b) {
        if (a.logicalBytes != b.logicalBytes)
            return a.logicalBytes > b.logicalBytes;
        return a.id() < b.id();
    });
}

void SmartReviewService::sortGroups(std::vector<DuplicateGroup>& groups)
{
    std::stable_sort(groups.begin(), groups.end(),
                     [](const DuplicateGroup& a, const DuplicateGroup& b) { return a.id() < b.id(); });
}

} // namespace dozi
