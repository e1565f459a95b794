#include "smartreview/SmartReviewService.h"

#include "common/ByteCount.h"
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

#include <QLocale>
#include <QSet>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <unistd.h>
#include <unordered_set>

namespace dozi {

namespace {

QString nfc(const QString& text) { return text.normalized(QString::NormalizationForm_C); }

bool atOrBelow(const QString& path, const QString& folder)
{
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

QUrl under(const QUrl& home, const char* relative)
{
    return fileUrlFromBytes(pathBytes(home) + '/' + relative);
}

Error budgetOmitted() { return Error::unavailable(QStringLiteral("Content hash omitted by time/file-size limit.")); }

} // namespace

SmartReviewService::SmartReviewService(const QUrl& home)
    : SmartReviewService(home, nullptr, nullptr, nullptr, std::nullopt)
{
}

SmartReviewService::SmartReviewService(const QUrl& home, Indexed indexed, Observed observed,
                                       std::shared_ptr<const TaskClock> clock,
                                       std::optional<std::vector<SmartReviewLocation>> locations)
    : home_(standardized(home)),
      indexed_(indexed ? std::move(indexed)
                       : Indexed([](const QUrl& url) { return SmartReviewMetadataReader::indexed(url); })),
      observed_(std::move(observed)),
      clock_(clock ? std::move(clock) : TaskClock::system()),
      locations_(locations ? std::move(*locations) : SmartReviewService::locations(home_))
{
}

std::vector<SmartReviewLocation> SmartReviewService::locations(const QUrl& home)
{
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
    // No Mail download-copy locations: Linux has no system mail store whose attachment copies
    // could be named here. The Mail category is then never requested by the listed locations
    // and its section stays "not requested", never "checked".
    all.push_back({SmartReviewCategory::appLeftovers, QStringLiteral("Caches"), under(base, ".cache")});
    all.push_back({SmartReviewCategory::appLeftovers, QStringLiteral("Application Support"), under(base, ".local/share")});
    all.push_back({SmartReviewCategory::appLeftovers, QStringLiteral("Preferences"), under(base, ".config")});
    return all;
}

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
    budget.deadline =
        clock_->monotonicNow() + std::chrono::duration_cast<TaskClock::Instant::duration>(std::chrono::duration<double>(bounded));
    return budget;
}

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
    result.complete = true;

    std::vector<QString> projects;
    for (const QUrl& project : options.activeProjectRoots)
        projects.push_back(urlPath(standardized(project)));

    while (!stack.empty()) {
        Listing& top = stack.back();
        if (cancellation.isCancelled())
            return Error::cancelled();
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
                stack.pop_back();
                return {};
            }
            ++budget.visited;
            const QByteArray name = *next.value();
            const QString nameText = displayPath(name);
            const QString& parentPath = top.cursor->relativePath();
            const QString path = parentPath.isEmpty() ? nameText : parentPath + QLatin1Char('/') + nameText;
            const QUrl url = childUrlFromBytes(top.url, name);
            const CreativePinnedDirectory::Ptr& folder = top.cursor->directory();

            Result<struct stat> status = folder->metadata(name, true);
            if (!status.ok())
                return status.error();
            if (observed_)
                observed_(url);
            const bool isFolder = S_ISDIR(status->st_mode);
            if (!isFolder && !S_ISREG(status->st_mode)) {
                result.excludedPaths << path;
                ++budget.skipped;
                return {};
            }
            Result<FileEntry> entry = DirectoryService::entry(url);
            if (!entry.ok())
                return entry.error();
            DOZI_TRY(folder->validate());
            if (identityText(*status) != entry->resourceIdentity())
                return Error::changed(QStringLiteral("The item changed during metadata inspection."));

            const QString itemPath = urlPath(url);
            bool excluded = ReviewNameLists::neverEnteredFolders().contains(nameText) ||
                            std::any_of(projects.begin(), projects.end(),
                                        [&](const QString& project) { return atOrBelow(itemPath, project); });
            // Pseudo file systems are held back like dependency folders.
            if (isFolder && !excluded)
                excluded = PseudoFileSystems::neverListed(url, status->st_dev != folder->identity().st_dev);
            Tracked item{*entry, anchor, root, path, excluded};
            const bool enter = item.eligibleMetadata() && !entry->isPackage;
            result.entries.push_back(std::move(item));
            if (!enter) {
                result.excludedPaths << path;
                ++budget.skipped;
                return {};
            }
            if (!entry->isDirectory)
                return {};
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

QByteArray SmartReviewService::Tracked::pathBytes() const
{
    // Taken from the item's URL, which holds the names as the file system does: the path text
    // shows a name that is not UTF-8 escaped and would lead nowhere.
    QByteArray folder = dozi::pathBytes(standardized(scope));
    if (!folder.endsWith('/'))
        folder += '/';
    const QByteArray full = dozi::pathBytes(entry.url());
    if (full.size() > folder.size() && full.startsWith(folder))
        return full.mid(folder.size());
    return path.toUtf8();
}

Result<CreativePinnedDirectory::Ptr> SmartReviewService::parent(const Tracked& item)
{
    QList<QByteArray> pieces = item.pathBytes().split('/');
    pieces.removeAll(QByteArray());
    CreativePinnedDirectory::Ptr current = item.anchor;
    for (qsizetype i = 0; i + 1 < pieces.size(); ++i) {
        const QByteArray& name = pieces[i];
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

Result<SmartReviewService::Tracked> SmartReviewService::tracked(const SmartReviewCandidate& candidate) const
{
    Result<FileEntry> scope = DirectoryService::entry(candidate.scopeRoot);
    if (!scope.ok())
        return scope.error();
    const QString scopePath = urlPath(candidate.scopeRoot);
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
    Tracked record{*fresh, pinned.value(), candidate.scopeRoot, candidate.relativePath, false};
    Result<CreativePinnedDirectory::Ptr> folder = parent(record);
    if (!folder.ok())
        return folder.error();
    Result<struct stat> status = folder.value()->metadata(urlNameBytes(fresh->url()), true);
    if (!status.ok())
        return status.error();
    if (identityText(*status) != candidate.entry.resourceIdentity() || fresh->modifiedAt != candidate.entry.modifiedAt ||
        fresh->size != candidate.entry.size)
        return Error::changed(QStringLiteral("A reviewed file changed."));
    return record;
}

Status SmartReviewService::validateScope(const QUrl& url, std::optional<SmartReviewCategory> role) const
{
    const Error refusal = Error::invalid(
        QStringLiteral("Choose a specific physical folder. Entire disks, home folders and private Mail stores are excluded."));
    const QString path = nfc(urlPath(url));
    const QString home = nfc(urlPath(home_));
    const QString library = home + QStringLiteral("/Library");
    for (const QString& exact : {QStringLiteral("/"), QStringLiteral("/Users"), QStringLiteral("/Volumes"),
                                 QStringLiteral("/System"), QStringLiteral("/Library"), QStringLiteral("/private"),
                                 home, library}) {
        if (path == exact)
            return refusal;
    }
    const QUrl standard = standardized(url);
    if (ReviewScopeProfile::refusedPlace(standard, home_))
        return refusal;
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
    const QUrl resolved = standardized(fileUrlFromBytes(resolvedPath(pathBytes(url))));
    if (nfc(urlPath(resolved)) != path)
        return refusal;
    return {};
}

Result<SmartReviewService::Hash> SmartReviewService::hash(const Tracked& item, Budget& budget,
                                                          const SmartReviewOptions& options,
                                                          const CancellationFlag& cancellation) const
{
    if (cancellation.isCancelled())
        return Error::cancelled();
    const FileEntry& entry = item.entry;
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
    if (isDataless(*status) || identityText(*status) != entry.resourceIdentity() ||
        qint64(status->st_size) != entry.size || !entry.modifiedAt ||
        *entry.modifiedAt != Date::fromUnixTimespec(status->st_mtim.tv_sec, status->st_mtim.tv_nsec))
        return Error::changed(QStringLiteral("The file changed or became non-local before hashing."));
    Result<CreativeLocalFile::Ptr> file = CreativeLocalFile::open(name, folder.value(), *status, entry.url());
    if (!file.ok())
        return file.error();
    const int fd = file.value()->descriptor();

    const ResourceForks::Answer forkAnswer = ResourceForks::length(fd);
    qint64 forkLength = 0;
    if (forkAnswer.ok())
        forkLength = forkAnswer.value;
    else if (forkAnswer.error != ResourceForks::noFork && forkAnswer.error != ResourceForks::notSupported)
        return Error::posix(forkAnswer.error);
    if (forkLength < 0 || forkLength >= 4294967296LL || entry.size + forkLength > options.maxHashFileBytes ||
        entry.size + forkLength > options.maxHashBytes - budget.hashed)
        return Error::unavailable(QStringLiteral("Content hash omitted by byte budget, including the resource fork."));
    const qint64 total = entry.size + forkLength;

    ScanObserver* observer = ScanObserver::current();
    ContentIdentityStream stream;
    stream.start(quint64(entry.size));
    QByteArray block(hashBlockBytes, Qt::Uninitialized);
    const auto readAt = [&](qint64 offset, qint64 wanted) {
        ssize_t n;
        do {
            n = ::pread(fd, block.data(), size_t(wanted), offset);
        } while (n < 0 && errno == EINTR);
        return n;
    };
    for (qint64 offset = 0; offset < entry.size;) {
        if (cancellation.isCancelled())
            return Error::cancelled();
        if (deadlineReached(budget))
            return Error::unavailable(QStringLiteral("Content hashing reached the time limit."));
        const qint64 wanted = std::min(entry.size - offset, hashBlockBytes);
        const ssize_t n = readAt(offset, wanted);
        if (n != wanted)
            return Error::changed(QStringLiteral("The file changed during hashing."));
        stream.data(QByteArrayView(block.constData(), n));
        offset += n;
        budget.hashed += n;
        if (observer)
            observer->blockHashed(entry.url(), offset);
    }
    // Exactly the measured size: content beyond it (a file that reports a wrong size) is a change.
    if (readAt(entry.size, 1) != 0)
        return Error::changed(QStringLiteral("The file changed during hashing."));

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
    DOZI_TRY(file.value()->validate());
    std::optional<QString> digest = stream.finish();
    if (!digest)
        return Error::changed(QStringLiteral("The file changed during hashing."));
    return Hash{*digest, total};
}

std::vector<QUrl> SmartReviewService::unique(const std::vector<QUrl>& urls)
{
    std::vector<QUrl> kept;
    QSet<QByteArray> paths;
    for (const QUrl& url : urls) {
        const QUrl standard = standardized(url);
        const QByteArray path = pathBytes(standard);
        if (paths.contains(path))
            continue;
        paths.insert(path);
        kept.push_back(standard);
    }
    return kept;
}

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
    if (name.split(u'.', Qt::SkipEmptyParts).size() < 3)
        return false;
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9-]+(\\.[A-Za-z0-9-]+){2,}$"));
    return pattern.match(name).hasMatch();
}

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


// ---- The scan -------------------------------------------------------------------------

namespace {

constexpr double screenRecordingAge = 15552000; // 180 days
constexpr double downloadAge = 7776000;         // 90 days
constexpr double unusedApplicationAge = 15552000;
constexpr double cacheAge = 2592000; // 30 days

// Old by an age: at or before `now` minus the age.
bool oldBy(Date date, Date now, double age) { return date.sinceReference <= now.sinceReference - age; }

SmartReviewAvailability walkRule(bool complete, size_t entries)
{
    if (complete)
        return SmartReviewAvailability::checked;
    return entries > 0 ? SmartReviewAvailability::partial : SmartReviewAvailability::unavailable;
}

QString topLevelName(const QString& path)
{
    const qsizetype slash = path.indexOf(u'/');
    return slash < 0 ? path : path.left(slash);
}

// The name without its last extension.
QString baseName(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.left(dot) : name;
}

void append(std::vector<ScanIssue>& to, const std::vector<ScanIssue>& from) { to.insert(to.end(), from.begin(), from.end()); }

} // namespace

struct SmartReviewService::ScanState {
    QUrl root;
    const SmartReviewOptions& options;
    Date now;
    CancellationFlag cancellation;
    Budget budget;
    Sections sections;
    std::vector<ScanIssue> issues;
    // Bundle identifier to the version texts of the inspected applications.
    std::map<QString, std::set<QString>> installedVersions;
    int inspectedApplications = 0;
    bool applicationsChecked = false;
    Walk rootWalk;
    std::vector<DuplicateGroup> groups;

    SmartReviewSection& section(SmartReviewCategory category) { return sections.at(category); }

    SmartReviewCandidate candidate(const Tracked& item, SmartReviewCategory category, qint64 bytes, bool complete,
                                   QString reason, SmartReviewProof proof) const
    {
        return SmartReviewCandidate{item.entry,
                                    category,
                                    bytes,
                                    complete,
                                    std::move(reason),
                                    proof,
                                    false,
                                    std::nullopt,
                                    item.scope,
                                    identityText(item.anchor->identity()),
                                    item.path};
    }
};

Result<bool> SmartReviewService::passEnds(ScanState& state) const
{
    if (state.cancellation.isCancelled())
        return Error::cancelled();
    if (!deadlineReached(state.budget))
        return false;
    state.budget.halted = true;
    return true;
}

Result<SmartReviewResult> SmartReviewService::scan(const QUrl& url, const SmartReviewOptions& options, Date now,
                                                   CancellationFlag cancellation) const
{
    if (cancellation.isCancelled())
        return Error::cancelled();
    const QUrl root = standardized(url);
    DOZI_TRY(validateScope(root, std::nullopt));

    ScanState state{root, options, now, cancellation, makeBudget(options.maxEntries, options.maxDuration), {}, {}, {},
                    0, false, {}, {}};
    for (const SmartReviewCategory category : SmartReviewCategory::allCases())
        state.sections.emplace(category, SmartReviewSection{category, {}, SmartReviewAvailability::notRequested,
                                                            QStringLiteral("This category has not been requested."),
                                                            {}});

    DOZI_TRY(applicationsPass(state));
    DOZI_TRY(rootWalkPass(state));
    DOZI_TRY(fileCategoriesPass(state));
    if (options.includeDuplicates)
        DOZI_TRY(duplicatesPass(state));
    DOZI_TRY(cachesPass(state));
    DOZI_TRY(mailPass(state));
    DOZI_TRY(leftoversPass(state));

    SmartReviewResult result;
    result.root = root;
    for (const SmartReviewCategory category : SmartReviewCategory::allCases()) {
        SmartReviewSection section = std::move(state.sections.at(category));
        if (state.budget.halted && section.availability == SmartReviewAvailability::checked)
            section.availability = SmartReviewAvailability::partial;
        sortCandidates(section.candidates);
        result.sections.push_back(std::move(section));
    }
    sortGroups(state.groups);
    result.duplicateGroups = std::move(state.groups);
    result.scannedCount = state.budget.visited;
    result.skippedCount = state.budget.skipped;
    result.hashedBytes = state.budget.hashed;
    result.truncated = state.budget.halted;
    result.issues = std::move(state.issues);
    return result;
}

Status SmartReviewService::applicationsPass(ScanState& state) const
{
    const std::vector<QUrl> roots = unique(state.options.applicationRoots);
    SmartReviewSection& section = state.section(SmartReviewCategory::unusedApplications);
    bool checked = !roots.empty();
    const QString home = urlPath(home_);
    for (const QUrl& root : roots) {
        DOZI_TRY(validateScope(root, SmartReviewCategory(SmartReviewCategory::unusedApplications)));
        Result<Walk> walked = walk(root, state.options, state.budget, state.cancellation);
        if (!walked.ok())
            return walked.error();
        append(state.issues, walked->issues);
        append(section.issues, walked->issues);
        checked = checked && walked->complete;
        for (const Tracked& item : walked->entries) {
            const FileEntry& entry = item.entry;
            // Applications here are desktop entries: regular files named "*.desktop".
            if (ReviewNameLists::extension(urlName(entry.url())) != QLatin1String("desktop") || entry.isDirectory ||
                !item.eligibleMetadata())
                continue;
            Result<bool> ends = passEnds(state);
            if (!ends.ok())
                return ends.error();
            if (*ends) {
                checked = false;
                break;
            }
            Result<SmartReviewMetadataValues> values =
                SmartReviewMetadataReader::application(entry, item.anchor, item.pathBytes(), indexed_, state.cancellation);
            if (!values.ok()) {
                if (values.error().isCancelled())
                    return values.error();
                const ScanIssue issue{entry.url(), values.error().text()};
                state.issues.push_back(issue);
                section.issues.push_back(issue);
                checked = false;
                continue;
            }
            const SmartReviewMetadataValues index = indexed_(entry.url());
            std::optional<Date> lastUsed = values->lastUsed;
            if (!values->bundleID) {
                checked = false;
            } else {
                if (index.bundleID && *index.bundleID == *values->bundleID)
                    lastUsed = index.lastUsed;
                state.installedVersions[*values->bundleID].insert(values->version.value_or(QString()));
            }
            ++state.inspectedApplications;
            // Launchers of the system are inventory only: a candidate is the user's own.
            if (!atOrBelow(urlPath(entry.url()), home) || !entry.isWritable)
                continue;
            if (lastUsed && oldBy(*lastUsed, state.now, unusedApplicationAge)) {
                const QString dateText = QLocale().toString(lastUsed->toDateTime().toLocalTime().date(),
                                                            QStringLiteral("MMM d, yyyy"));
                section.candidates.push_back(state.candidate(
                    item, SmartReviewCategory::unusedApplications, 0, false,
                    QStringLiteral("The file index reports last use on %1, over six months ago. Usage indexing may be "
                                   "incomplete; this does not prove the app is unused. App contents were not measured.")
                        .arg(dateText),
                    SmartReviewProof::metadataMatch));
            } else if (!lastUsed) {
                section.candidates.push_back(state.candidate(
                    item, SmartReviewCategory::unusedApplications, 0, false,
                    QStringLiteral("Last-used metadata is unavailable. Dozi cannot infer six months of inactivity from "
                                   "modification or access dates. App contents were not measured."),
                    SmartReviewProof::unverified));
            }
        }
        // No launcher is ever held back by the walk: anything held back leaves the check partial.
        if (!walked->excludedPaths.isEmpty())
            checked = false;
    }
    state.applicationsChecked = checked;
    if (!roots.empty()) {
        section.availability = checked ? SmartReviewAvailability::checked : SmartReviewAvailability::partial;
        section.summary = QStringLiteral("Checked %1 application launchers in the selected locations. Usage requires "
                                         "actual indexed last-use metadata; system apps are inventory only.")
                              .arg(state.inspectedApplications);
    }
    return {};
}

Status SmartReviewService::rootWalkPass(ScanState& state) const
{
    Result<Walk> walked = walk(state.root, state.options, state.budget, state.cancellation);
    if (!walked.ok())
        return walked.error();
    state.rootWalk = std::move(walked).value();
    append(state.issues, state.rootWalk.issues);
    const SmartReviewAvailability rule = walkRule(state.rootWalk.complete, state.rootWalk.entries.size());
    for (const SmartReviewCategory category : {SmartReviewCategory::largeFiles, SmartReviewCategory::installedInstallers,
                                               SmartReviewCategory::oldScreenRecordings}) {
        SmartReviewSection& section = state.section(category);
        section.availability = rule;
        append(section.issues, state.rootWalk.issues);
    }
    SmartReviewSection& downloads = state.section(SmartReviewCategory::oldDownloads);
    if (state.options.downloads) {
        downloads.availability =
            state.rootWalk.complete ? SmartReviewAvailability::checked : SmartReviewAvailability::partial;
        downloads.summary = QStringLiteral("Files added over 90 days ago; missing added dates use an explicitly labelled "
                                           "modification-date clue. Incomplete or non-local downloads stay excluded.");
    } else {
        downloads.availability = SmartReviewAvailability::notRequested;
        downloads.summary = QStringLiteral("Enable Downloads review for the selected folder.");
    }
    return {};
}

Status SmartReviewService::fileCategoriesPass(ScanState& state) const
{
    for (const Tracked& item : state.rootWalk.entries) {
        const FileEntry& entry = item.entry;
        if (!item.eligibleMetadata() || entry.isDirectory || entry.isPackage)
            continue;
        Result<bool> ends = passEnds(state);
        if (!ends.ok())
            return ends.error();
        if (*ends)
            break;
        if (entry.size >= state.options.largeFileBytes)
            state.section(SmartReviewCategory::largeFiles)
                .candidates.push_back(state.candidate(
                    item, SmartReviewCategory::largeFiles, entry.size, true,
                    QStringLiteral("Logical file size is above the chosen threshold. Logical bytes do not guarantee "
                                   "equivalent reclaimed disk space."),
                    SmartReviewProof::metadataMatch));
        if (ReviewNameLists::installerExtensions().contains(ReviewNameLists::extension(urlName(entry.url())))) {
            const SmartReviewMetadataValues index = indexed_(entry.url());
            const auto installed = index.bundleID ? state.installedVersions.find(*index.bundleID)
                                                  : state.installedVersions.end();
            const bool matched = index.bundleID && index.version && installed != state.installedVersions.end() &&
                                 installed->second.count(*index.version);
            state.section(SmartReviewCategory::installedInstallers)
                .candidates.push_back(
                    matched ? state.candidate(item, SmartReviewCategory::installedInstallers, entry.size, true,
                                              QStringLiteral("Indexed bundle identifier %1, version %2, matches an "
                                                             "inspected installed application. This is an indexed "
                                                             "metadata match, not a verification of every item inside "
                                                             "the installer. Keep it if you need an offline installer.")
                                                  .arg(*index.bundleID, *index.version),
                                              SmartReviewProof::metadataMatch)
                            : state.candidate(item, SmartReviewCategory::installedInstallers, entry.size, true,
                                              QStringLiteral("Installer or disk image found. Its payload’s bundle "
                                                             "identifier/version has not been verified against an "
                                                             "installed app. Filename resemblance is not installation "
                                                             "evidence."),
                                              SmartReviewProof::unverified));
        }
        const std::optional<Date> dated = entry.addedAt ? entry.addedAt : entry.modifiedAt;
        const bool added = entry.addedAt.has_value();
        if (entry.kind == FileKind::video && screenRecording(entry.name) && dated &&
            oldBy(*dated, state.now, screenRecordingAge))
            state.section(SmartReviewCategory::oldScreenRecordings)
                .candidates.push_back(state.candidate(
                    item, SmartReviewCategory::oldScreenRecordings, entry.size, true,
                    QStringLiteral("Screen-recording name and %1 date are over six months old. The content and "
                                   "continued usefulness are not inferred.")
                        .arg(added ? QStringLiteral("added") : QStringLiteral("modification")),
                    SmartReviewProof::unverified));
        if (state.options.downloads && dated && oldBy(*dated, state.now, downloadAge))
            state.section(SmartReviewCategory::oldDownloads)
                .candidates.push_back(state.candidate(
                    item, SmartReviewCategory::oldDownloads, entry.size, true,
                    (added ? QStringLiteral("The added date shows")
                           : QStringLiteral("Added date unavailable; last-modified date suggests")) +
                        QStringLiteral(" more than 90 days. Age does not prove that a download is no longer needed."),
                    SmartReviewProof::unverified));
    }
    state.section(SmartReviewCategory::largeFiles).summary =
        QStringLiteral("Complete local regular files above %1; links, packages, placeholders and incomplete downloads "
                       "excluded.")
            .arg(formattedByteCount(state.options.largeFileBytes));
    state.section(SmartReviewCategory::installedInstallers).summary =
        QStringLiteral("Installed-app claims require matching bundle identifier and version metadata. Unverified "
                       "payloads remain explicitly marked for review.");
    state.section(SmartReviewCategory::oldScreenRecordings).summary =
        QStringLiteral("Only names identifying screen recordings with dates over six months old; no recording content "
                       "is read for classification.");
    return {};
}

Status SmartReviewService::duplicatesPass(ScanState& state) const
{
    SmartReviewSection& section = state.section(SmartReviewCategory::duplicates);
    std::unordered_set<QString> identities;
    std::map<qint64, std::vector<const Tracked*>> buckets;
    for (const Tracked& item : state.rootWalk.entries) {
        if (!item.eligibleMetadata() || item.entry.isDirectory || item.entry.isPackage)
            continue;
        if (identities.insert(item.entry.resourceIdentity()).second)
            buckets[item.entry.size].push_back(&item);
    }
    bool complete = state.rootWalk.complete;
    int groupCount = 0;
    for (const auto& [size, bucket] : buckets) {
        if (bucket.size() < 2)
            continue;
        // Digests in first-seen order, each with the byte count of its first member.
        std::vector<QString> order;
        std::map<QString, std::pair<qint64, std::vector<const Tracked*>>> byDigest;
        for (const Tracked* item : bucket) {
            Result<Hash> hashed = hash(*item, state.budget, state.options, state.cancellation);
            if (!hashed.ok()) {
                if (hashed.error().isCancelled())
                    return hashed.error();
                state.issues.push_back(ScanIssue{item->entry.url(), hashed.error().text()});
                complete = false;
                continue;
            }
            auto [found, inserted] = byDigest.try_emplace(hashed->digest, hashed->bytes, std::vector<const Tracked*>{});
            if (inserted)
                order.push_back(hashed->digest);
            found->second.second.push_back(item);
        }
        for (const QString& digest : order) {
            const auto& [bytes, members] = byDigest.at(digest);
            if (members.size() < 2)
                continue;
            DuplicateGroup group{digest, bytes, {}};
            for (const Tracked* member : members)
                group.entries.push_back(member->entry);
            const QString groupID = group.id();
            for (const Tracked* member : members) {
                SmartReviewCandidate candidate = state.candidate(
                    *member, SmartReviewCategory::duplicates, bytes, true,
                    QStringLiteral("SHA-256 contents and resource fork match this group. Tags, dates and permissions "
                                   "can differ. Choose an explicit keeper before selecting copies."),
                    SmartReviewProof::contentMatch);
                candidate.duplicateGroupID = groupID;
                section.candidates.push_back(std::move(candidate));
            }
            state.groups.push_back(std::move(group));
            ++groupCount;
        }
    }
    section.availability = complete ? SmartReviewAvailability::checked : SmartReviewAvailability::partial;
    section.summary = QString::number(groupCount) +
                      QStringLiteral(" verified content groups. Hardlinks count once. A keeper is mandatory; no file is "
                                     "preselected. Hash/coverage limits leave other files unverified.");
    return {};
}

std::vector<QUrl> SmartReviewService::acceptedRoots(ScanState& state, const std::vector<QUrl>& roots,
                                                    SmartReviewCategory category, const QString& outsideMessage) const
{
    std::vector<QUrl> accepted;
    for (const QUrl& root : unique(roots)) {
        const bool listed = std::any_of(locations_.begin(), locations_.end(), [&](const SmartReviewLocation& location) {
            return location.category == category && standardized(location.url) == root;
        });
        if (!listed) {
            markIssue(state.sections, category, root, outsideMessage);
            continue;
        }
        if (const Status scope = validateScope(root, category); !scope.ok()) {
            markIssue(state.sections, category, root, scope.error().text());
            continue;
        }
        accepted.push_back(root);
    }
    return accepted;
}

Status SmartReviewService::cachesPass(ScanState& state) const
{
    SmartReviewSection& section = state.section(SmartReviewCategory::developerCaches);
    // Roots are taken one after another: a refused root marks the section, a later one sets it again.
    for (const QUrl& candidateRoot : unique(state.options.developerCacheRoots)) {
        const std::vector<QUrl> accepted =
            acceptedRoots(state, {candidateRoot}, SmartReviewCategory::developerCaches,
                          QStringLiteral("This path is outside the strict developer-cache allowlist."));
        if (accepted.empty())
            continue;
        const QUrl& root = accepted.front();
        const bool reused = root == state.root;
        Walk own;
        if (!reused) {
            Result<Walk> walked = walk(root, state.options, state.budget, state.cancellation);
            if (!walked.ok())
                return walked.error();
            own = std::move(walked).value();
        }
        const Walk& walked = reused ? state.rootWalk : own;
        append(section.issues, walked.issues);
        if (!reused)
            append(state.issues, walked.issues);
        section.availability = walked.complete ? SmartReviewAvailability::checked : SmartReviewAvailability::partial;

        // Trees by their top folder's bytes: two names that show alike are two trees.
        std::map<QByteArray, std::vector<const Tracked*>> trees;
        for (const Tracked& item : walked.entries) {
            const QByteArray path = item.pathBytes();
            const qsizetype slash = path.indexOf('/');
            trees[slash < 0 ? path : path.left(slash)].push_back(&item);
        }
        std::set<QString> blocked;
        for (const QString& path : walked.excludedPaths)
            blocked.insert(topLevelName(path));
        for (const Tracked& item : walked.entries) {
            if (item.path.contains(u'/') || !item.eligibleMetadata())
                continue;
            Result<bool> ends = passEnds(state);
            if (!ends.ok())
                return ends.error();
            if (*ends)
                break;
            const std::vector<const Tracked*>& tree = trees[item.pathBytes()];
            const bool old = std::all_of(tree.begin(), tree.end(), [&](const Tracked* member) {
                return member->eligibleMetadata() && !member->entry.isPackage && member->entry.modifiedAt &&
                       oldBy(*member->entry.modifiedAt, state.now, cacheAge);
            });
            if (!walked.complete || !old || blocked.count(item.path))
                continue;
            std::vector<FileEntry> files;
            for (const Tracked* member : tree) {
                if (member->eligibleMetadata() && !member->entry.isDirectory && !member->entry.isPackage)
                    files.push_back(member->entry);
            }
            section.candidates.push_back(state.candidate(
                item, SmartReviewCategory::developerCaches, uniqueBytes(files), true,
                QStringLiteral("Inside an explicitly selected, allowlisted tool cache. Every inspected descendant is "
                               "local and older than 30 days, without packages, links, active-project paths or "
                               "incomplete downloads. Close the related tool; regeneration or downloading may take "
                               "time."),
                SmartReviewProof::regenerableCache));
        }
        section.summary = QStringLiteral("Only fully inspected, old trees within the named cache allowlist are offered. "
                                         "Dependencies such as node_modules are excluded. Nothing is labelled "
                                         "universally safe.");
    }
    return {};
}

Status SmartReviewService::mailPass(ScanState& state) const
{
    SmartReviewSection& section = state.section(SmartReviewCategory::mailAttachmentCopies);
    for (const QUrl& candidateRoot : unique(state.options.mailDownloadRoots)) {
        const std::vector<QUrl> accepted = acceptedRoots(
            state, {candidateRoot}, SmartReviewCategory::mailAttachmentCopies,
            QStringLiteral("Choose an exact listed Mail Downloads location; the Mail database is never scanned."));
        if (accepted.empty())
            continue;
        Result<Walk> walked = walk(accepted.front(), state.options, state.budget, state.cancellation);
        if (!walked.ok())
            return walked.error();
        append(state.issues, walked->issues);
        append(section.issues, walked->issues);
        for (const Tracked& item : walked->entries) {
            if (!item.eligibleMetadata() || item.entry.isDirectory || item.entry.isPackage)
                continue;
            section.candidates.push_back(state.candidate(
                item, SmartReviewCategory::mailAttachmentCopies, item.entry.size, true,
                QStringLiteral("A local file in Mail’s download-copy location. Whether its original message/attachment "
                               "is still available is unverified; open Mail and confirm before removing this copy."),
                SmartReviewProof::unverified));
        }
        section.availability = walkRule(walked->complete, walked->entries.size());
        section.summary = QStringLiteral("Explicit access to download copies only. The Mail store and message database "
                                         "are not read, so original-attachment availability is never assumed.");
    }
    return {};
}

Status SmartReviewService::leftoversPass(ScanState& state) const
{
    SmartReviewSection& section = state.section(SmartReviewCategory::appLeftovers);
    for (const QUrl& candidateRoot : unique(state.options.leftoverRoots)) {
        const std::vector<QUrl> accepted =
            acceptedRoots(state, {candidateRoot}, SmartReviewCategory::appLeftovers,
                          QStringLiteral("Choose one of the listed app-data review locations explicitly."));
        if (accepted.empty())
            continue;
        Result<Walk> walked = walk(accepted.front(), state.options, state.budget, state.cancellation);
        if (!walked.ok())
            return walked.error();
        append(state.issues, walked->issues);
        append(section.issues, walked->issues);
        for (const Tracked& item : walked->entries) {
            const FileEntry& entry = item.entry;
            if (item.path.contains(u'/') || !item.eligibleMetadata() || entry.isPackage)
                continue;
            Result<bool> ends = passEnds(state);
            if (!ends.ok())
                return ends.error();
            if (*ends)
                break;
            const QString fullName = urlName(entry.url());
            const QString name = baseName(fullName);
            std::optional<QString> identifier;
            bool fromPlist = false;
            if (!entry.isDirectory && ReviewNameLists::extension(fullName) == QLatin1String("plist")) {
                Result<SmartReviewMetadataReader::Dictionary> values =
                    SmartReviewMetadataReader::plist(entry, item.anchor, item.pathBytes(), state.cancellation);
                if (!values.ok() && values.error().isCancelled())
                    return values.error();
                if (values.ok()) {
                    const auto found = values->find(QStringLiteral("CFBundleIdentifier"));
                    if (found != values->end()) {
                        identifier = found->second;
                        fromPlist = true;
                    }
                }
            }
            if (!identifier && bundleID(name))
                identifier = name;
            if (!identifier)
                continue;
            if (state.installedVersions.count(*identifier))
                continue;
            // An item named after an installed application (its saved state, a folder named by the
            // whole id) belongs to it, whatever the extension rule made of the name.
            const bool owned = std::any_of(state.installedVersions.begin(), state.installedVersions.end(),
                                           [&](const auto& installed) {
                                               return fullName == installed.first ||
                                                      fullName.startsWith(installed.first + QLatin1Char('.'));
                                           });
            if (owned)
                continue;
            const bool proven = fromPlist && state.applicationsChecked;
            section.candidates.push_back(state.candidate(
                item, SmartReviewCategory::appLeftovers, entry.isDirectory ? 0 : entry.size, !entry.isDirectory,
                proven ? QStringLiteral("The plist explicitly identifies %1, with no matching bundle identifier in the "
                                        "fully checked application locations. An app can still exist elsewhere; this "
                                        "is a scoped mismatch, not proof that its data is disposable.")
                             .arg(*identifier)
                       : QStringLiteral("The name suggests bundle identifier %1, but ownership or installed-app coverage "
                                        "is incomplete. A filename alone does not confirm a deleted application.")
                             .arg(*identifier),
                proven ? SmartReviewProof::metadataMatch : SmartReviewProof::unverified));
        }
        section.availability = walked->complete && state.applicationsChecked ? SmartReviewAvailability::checked
                                                                             : SmartReviewAvailability::partial;
        section.summary = QStringLiteral("App-data candidates remain unchecked. Missing apps in selected locations do "
                                         "not establish global deletion; names alone remain unverified.");
    }
    return {};
}

// ---- Trash validation ---------------------------------------------------------------------

Result<std::vector<FileEntry>> SmartReviewService::validatedTrashEntries(
    const SmartReviewResult& result, const std::set<QString>& selectedIDs,
    const std::map<QString, QString>& duplicateKeepers, CancellationFlag cancellation) const
{
    if (cancellation.isCancelled())
        return Error::cancelled();
    const std::vector<SmartReviewCandidate> candidates = result.candidates();
    std::vector<const SmartReviewCandidate*> selected;
    for (const SmartReviewCandidate& candidate : candidates) {
        if (selectedIDs.count(candidate.id()))
            selected.push_back(&candidate);
    }
    if (selected.size() != selectedIDs.size())
        return Error::changed(QStringLiteral("The review selection changed. Scan again."));

    std::unordered_set<QString> selectedEntryIDs;
    QStringList selectedFolders;
    for (const SmartReviewCandidate* candidate : selected) {
        selectedEntryIDs.insert(candidate->entry.id());
        if (candidate->entry.isDirectory && !candidate->entry.isSymbolicLink)
            selectedFolders << urlPath(standardized(candidate->entry.url()));
    }
    const auto covered = [&](const FileEntry& entry) {
        if (selectedEntryIDs.count(entry.id()))
            return true;
        const QString path = urlPath(entry.url());
        return std::any_of(selectedFolders.begin(), selectedFolders.end(),
                           [&](const QString& folder) { return atOrBelow(path, folder); });
    };
    Budget budget = makeBudget(100000, 30);
    const SmartReviewOptions hashing(false, false, {}, {}, {}, {}, {}, 1, 0, 0, 2147483648LL, 268435456LL);
    const SmartReviewOptions walking(false, false, {}, {}, {}, {}, {}, 1, 0, 0, 0, 0);
    const auto duplicateCandidate = [&](const QString& entryID, const QString& groupID) -> const SmartReviewCandidate* {
        for (const SmartReviewCandidate& candidate : candidates) {
            if (candidate.entry.id() == entryID && candidate.duplicateGroupID == groupID)
                return &candidate;
        }
        return nullptr;
    };
    const auto digestOf = [&](const SmartReviewCandidate& candidate) -> Result<QString> {
        Result<Tracked> found = tracked(candidate);
        if (!found.ok())
            return found.error();
        Result<Hash> hashed = hash(*found, budget, hashing, cancellation);
        if (!hashed.ok())
            return hashed.error();
        return hashed->digest;
    };

    for (const DuplicateGroup& group : result.duplicateGroups) {
        if (std::none_of(group.entries.begin(), group.entries.end(), covered))
            continue;
        const QString groupID = group.id();
        const Error noKeeper = Error::invalid(QStringLiteral("Choose one keeper in every selected duplicate group. A "
                                                             "keeper or its containing folder cannot be selected "
                                                             "through another category."));
        const auto keeperID = duplicateKeepers.find(groupID);
        if (keeperID == duplicateKeepers.end())
            return noKeeper;
        const auto keeper = std::find_if(group.entries.begin(), group.entries.end(),
                                         [&](const FileEntry& entry) { return entry.id() == keeperID->second; });
        if (keeper == group.entries.end() || covered(*keeper))
            return noKeeper;
        const SmartReviewCandidate* keeperCandidate = duplicateCandidate(keeperID->second, groupID);
        if (!keeperCandidate)
            return noKeeper;
        Result<QString> keeperDigest = digestOf(*keeperCandidate);
        if (!keeperDigest.ok())
            return keeperDigest.error();
        if (*keeperDigest != group.digest)
            return Error::changed(QStringLiteral("The duplicate keeper changed. Scan again."));
        for (const FileEntry& entry : group.entries) {
            if (!covered(entry))
                continue;
            const SmartReviewCandidate* member = duplicateCandidate(entry.id(), groupID);
            if (!member)
                return Error::changed(QStringLiteral("The duplicate review changed."));
            Result<QString> digest = digestOf(*member);
            if (!digest.ok())
                return digest.error();
            if (*digest != group.digest)
                return Error::changed(QStringLiteral("A selected duplicate changed. Scan again."));
        }
    }

    std::vector<FileEntry> entries;
    std::unordered_set<QString> returned;
    for (const SmartReviewCandidate* candidate : selected) {
        if (cancellation.isCancelled())
            return Error::cancelled();
        Result<Tracked> found = tracked(*candidate);
        if (!found.ok())
            return found.error();
        const FileEntry& current = found->entry;
        if (current.id() != candidate->entry.id() || current.size != candidate->entry.size ||
            current.modifiedAt != candidate->entry.modifiedAt || !found->eligibleMetadata())
            return Error::changed(candidate->entry.name + QStringLiteral(" changed since scanning. Scan again."));
        if (candidate->category == SmartReviewCategory::developerCaches) {
            const Date now = clock_->wallNow();
            const auto old = [&](const FileEntry& entry) {
                return entry.modifiedAt && oldBy(*entry.modifiedAt, now, cacheAge);
            };
            if (!old(current))
                return Error::changed(QStringLiteral("The cache item is now recent or unverified."));
            if (!current.isDirectory) {
                if (!found->eligibleMetadata() || current.isPackage)
                    return Error::changed(QStringLiteral("The cache item is no longer a complete local file."));
            } else {
                Result<Walk> walked = walk(candidate->entry.url(), walking, budget, cancellation);
                if (!walked.ok())
                    return walked.error();
                const bool clean =
                    walked->complete && walked->excludedPaths.isEmpty() &&
                    std::all_of(walked->entries.begin(), walked->entries.end(), [&](const Tracked& item) {
                        return item.eligibleMetadata() && !item.entry.isPackage && old(item.entry);
                    });
                if (!clean)
                    return Error::changed(QStringLiteral("This cache now includes recent or unverified data. Scan again."));
            }
        }
        if (returned.insert(current.id()).second)
            entries.push_back(current);
    }
    return entries;
}

} // namespace dozi
