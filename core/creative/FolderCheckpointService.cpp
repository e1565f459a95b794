/*
 * Captures a folder as a checkpoint, stores and lists checkpoints, and compares one with a fresh
 * scan. capture() and the rescanning compare() both go through manifest(), a depth-first walk over
 * a stack of open folders that hands regular files to hash(). The walk shares one entry count, one
 * byte budget and one deadline, and turns trouble with a single item into an omission;
 * cancellation or trouble while setting up the root ends it with an error. The static compare()
 * merges two entry lists by path and uses the omissions to tell absent from unchecked. capture()
 * saves only a finished walk.
 */
#include "creative/FolderCheckpointService.h"

#include "common/FileUrl.h"
#include "common/ScalarOrder.h"
#include "listing/CreativeDirectoryCursor.h"
#include "listing/CreativeLocalFile.h"
#include "listing/CreativePinnedDirectory.h"
#include "listing/DirectoryService.h"
#include "platform/FileFlags.h"
#include "platform/FileIdentity.h"
#include "platform/PseudoFileSystems.h"
#include "storage/DamagedRecord.h"
#include "storage/SQLiteStore.h"

#include <QDir>

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <unistd.h>

namespace dozi {

namespace {

// The folder's descriptor, or none (-1) when it cannot be opened again.
CreativePinnedDirectory::Descriptor childDescriptor(const CreativePinnedDirectory& folder)
{
    // A failure becomes an empty descriptor, so the caller has no error to handle. The result owns
    // the descriptor; get() on a temporary is good until the end of that expression.
    Result<CreativePinnedDirectory::Descriptor> held = folder.descriptor();
    return held.ok() ? std::move(held).value() : CreativePinnedDirectory::Descriptor();
}

using SteadyClock = std::chrono::steady_clock;

// ---- comparison ----

// Entries are the same item only when their path bytes are: canonically equivalent names are
// two files on Linux. The composed form orders the walk, the bytes break its ties.
struct Indexed {
    ScalarOrder::Key key;
    QByteArray bytes;
    // Points into the indexed vector, which must outlive the index and stay unchanged meanwhile.
    const CheckpointEntry* entry;

    bool operator<(const Indexed& other) const
    {
        // An "é" stored as one code point and one stored as e plus accent can share a key; the
        // bytes then keep them two items in a fixed order.
        return key != other.key ? key < other.key : bytes < other.bytes;
    }
    bool sameItem(const Indexed& other) const { return bytes == other.bytes; }
};

// The entries in scalar order of their paths; of entries sharing the path bytes only the first
// stays.
std::vector<Indexed> indexByPath(const std::vector<CheckpointEntry>& entries)
{
    std::vector<Indexed> index;
    index.reserve(entries.size());
    for (const CheckpointEntry& entry : entries)
        index.push_back({ScalarOrder::key(entry.path), entry.pathBytes(), &entry});
    // Stable, so of entries with the same bytes the first in the record stays in front. Sorting
    // also puts them side by side, which std::unique needs.
    std::stable_sort(index.begin(), index.end());
    index.erase(std::unique(index.begin(), index.end(),
                            [](const Indexed& a, const Indexed& b) { return a.sameItem(b); }),
                index.end());
    return index;
}

// Judges an item present in both scans by type, then digests, then size, then time. The order
// matters, as equal digests must win over a changed date. Example: same size, new date and equal
// digests count as unchanged; without one of the digests the same pair is reported as modified.
std::optional<CheckpointChange> judgeBoth(const CheckpointEntry& earlier, const CheckpointEntry& current,
                                          qint64& verifiedUnchanged)
{
    using Kind = CheckpointChangeKind;
    if (earlier.isDirectory != current.isDirectory)
        return CheckpointChange{current.path, Kind::modified, CheckpointChange::fileFolderText()};
    // Folders have no digest or time to compare, and their contents are entries of their own. They
    // do not add to the verified count.
    if (earlier.isDirectory)
        return std::nullopt;
    if (earlier.digest && current.digest) {
        if (*earlier.digest == *current.digest) {
            // Raised by equal digests alone; equal size and time are no proof of equal contents.
            ++verifiedUnchanged;
            return std::nullopt;
        }
        return CheckpointChange{current.path, Kind::modified, CheckpointChange::digestDiffersText()};
    }
    if (earlier.size != current.size)
        return CheckpointChange{current.path, Kind::modified, CheckpointChange::metadataChangedText()};
    if (earlier.modifiedAt == current.modifiedAt)  // both absent, or both present and equal
        return CheckpointChange{current.path, Kind::unverified, CheckpointChange::notFullyHashedText()};
    return CheckpointChange{current.path, Kind::modified, CheckpointChange::metadataChangedText()};
}

// ---- walk ----

constexpr const char* incompleteDownloadExtensions[] = {"part", "partial", "crdownload", "download", "tmp"};
// Matched with exact case, so a folder named ".GIT" is walked. The walk tests folders only: a
// regular file with one of these names is recorded like any other.
constexpr const char* excludedFolderNames[] = {".git", ".svn", "node_modules", ".build"};

template <size_t N>
bool isOneOf(const QString& text, const char* const (&list)[N])
{
    for (const char* candidate : list)
        if (text == QLatin1String(candidate))
            return true;
    return false;
}

// The last extension of a name, lower-cased: none for a name without a dot, or whose only
// dot leads it (".git") or ends it.
QString lowerExtension(const QString& name)
{
    // Example: "clip.MOV.Part" has its last dot at index 8 and gives "part"; "clip." and ".git"
    // give an empty string.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || dot == name.size() - 1)
        return {};
    return name.mid(dot + 1).toLower();
}

// Linux has no packages: a folder named like one ("talk.key", "X.app") is an ordinary folder
// whose contents are captured like any other.
bool isPackageFolder(const struct stat&) { return false; }

SteadyClock::time_point deadlineAfter(SteadyClock::time_point start, double seconds)
{
    using namespace std::chrono;
    if (!(seconds > 0))  // zero, negative or not a number: already due
        return start;
    // Casting a double too large for the clock's tick type is undefined, so anything from half the
    // remaining range up, infinity included, becomes the latest time point. The half leaves a wide
    // margin for rounding. An ordinary 0.5 gives a deadline 500 ms after start.
    const double room = duration<double>(SteadyClock::time_point::max() - start).count();
    if (seconds >= room / 2)
        return SteadyClock::time_point::max();
    return start + duration_cast<SteadyClock::duration>(duration<double>(seconds));
}

// One folder open on the path from the root to where the walk stands. Its cursor keeps its place
// while a child is walked.
struct Frame {
    std::unique_ptr<CreativeDirectoryCursor> cursor;
    QUrl url;
    QByteArray relativeBytes;  // the cursor's relative path as the file system has it
};

// True only when the path is already in resolved form, with no symbolic link in any component.
// `*error` is written only when realpath() fails, which lets the caller tell an unreachable path
// from one that leads elsewhere.
bool resolvesToItself(const QByteArray& path, Error* error)
{
    char* resolved = ::realpath(path.constData(), nullptr);
    if (!resolved) {
        *error = lastPosixError();
        return false;
    }
    const bool same = path == QByteArray(resolved);
    // realpath() allocated the buffer with malloc because it was given null, so it goes back
    // through free().
    std::free(resolved);
    return same;
}

// Owns the OpenSSL context, so each return path of hash() frees it. Allocation can yield null,
// hence the test of `context` before the first update; freeing null does nothing.
struct DigestContext {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    ~DigestContext() { EVP_MD_CTX_free(context); }
    bool update(const void* data, size_t size) { return EVP_DigestUpdate(context, data, size) == 1; }
    bool update(const QByteArray& bytes) { return update(bytes.constData(), size_t(bytes.size())); }
};

} // namespace

FolderCheckpointService::FolderCheckpointService(SQLiteStore& store) : FolderCheckpointService(store, Environment{}) {}

FolderCheckpointService::FolderCheckpointService(SQLiteStore& store, Environment environment)
    : store_(store), environment_(std::move(environment))
{
    // Guarantees that hash() can dereference forkReader without a test. The clock and the observer
    // may stay empty, and their uses check for that.
    if (!environment_.forkReader)
        environment_.forkReader = std::make_shared<ResourceForkReader>();
}

QString FolderCheckpointService::budgetReachedText()
{
    return QStringLiteral("Entry or time budget reached; remaining paths are unknown.");
}
QString FolderCheckpointService::excludedKindText()
{
    return QStringLiteral("Symbolic link, incomplete download or non-local item excluded.");
}
QString FolderCheckpointService::excludedFolderText()
{
    return QStringLiteral("Source-control internals and generated dependency folders are excluded.");
}
QString FolderCheckpointService::depthLimitText()
{
    return QStringLiteral("Directory depth limit reached; descendants are unknown.");
}
QString FolderCheckpointService::rootRefusedText()
{
    return QStringLiteral("Choose a specific physical local folder for a checkpoint.");
}
QString FolderCheckpointService::rootChangedText()
{
    return QStringLiteral("The selected root folder changed before capture.");
}
QString FolderCheckpointService::newerFormatText() { return QStringLiteral("This checkpoint uses a newer format."); }
QString FolderCheckpointService::overBudgetText()
{
    return QStringLiteral("Content exceeds the per-file or remaining checkpoint read budget; metadata only.");
}
QString FolderCheckpointService::timeBudgetFileText()
{
    return QStringLiteral("Checkpoint time budget reached during this file; content unverified.");
}
QString FolderCheckpointService::timeBudgetForkText()
{
    return QStringLiteral("Checkpoint time budget reached during this resource fork.");
}
QString FolderCheckpointService::truncatedText() { return QStringLiteral("The file was truncated during inspection."); }
QString FolderCheckpointService::grewText() { return QStringLiteral("The file grew during inspection."); }
QString FolderCheckpointService::forkChangedText()
{
    return QStringLiteral("The resource fork changed during inspection.");
}
QString FolderCheckpointService::fileChangedText() { return QStringLiteral("The file changed during inspection."); }

// ---- comparison ----

bool FolderCheckpointService::covers(const QString& path, const std::vector<CheckpointOmission>& omissions)
{
    for (const CheckpointOmission& omission : omissions) {
        // An omission of "." stands for the rest of the walk, so it covers whatever path is asked
        // about.
        if (omission.path == QLatin1String(".") || omission.path == path)
            return true;
        // The slash test keeps siblings apart: an omission of "a/b" covers "a/b/c" but not "a/bc".
        // The size test comes first, so at() stays in range.
        if (path.size() > omission.path.size() && path.startsWith(omission.path)
            && path.at(omission.path.size()) == QLatin1Char('/'))
            return true;
    }
    return false;
}

CheckpointComparison FolderCheckpointService::compare(const FolderCheckpoint& earlier, const FolderCheckpoint& current)
{
    using Kind = CheckpointChangeKind;
    // Example: earlier holds a and b, current holds b and c. Then a is removed, b is judged by its
    // contents and c is added. If the scan that lacks a or c has an omission covering it, that
    // path is unverified instead.
    CheckpointComparison comparison{earlier, current, {}, 0};
    const std::vector<Indexed> before = indexByPath(earlier.entries);
    const std::vector<Indexed> now = indexByPath(current.entries);

    // Both indexes are in scalar order: one merge walks the union of their paths in order.
    size_t i = 0, j = 0;
    while (i < before.size() || j < now.size()) {
        // While both lists have items left and neither is less, both flags are false and the two
        // are the same item. The end-of-list tests come first, so no index is read past its end.
        const bool takeEarlier = j == now.size() || (i < before.size() && before[i] < now[j]);
        const bool takeCurrent = i == before.size() || (j < now.size() && now[j] < before[i]);
        if (takeCurrent) {
            const QString& path = now[j++].entry->path;
            if (covers(path, earlier.omissions))
                comparison.changes.push_back({path, Kind::unverified, CheckpointChange::outsideEarlierCoverageText()});
            else
                comparison.changes.push_back({path, Kind::added, CheckpointChange::addedText()});
        } else if (takeEarlier) {
            const QString& path = before[i++].entry->path;
            if (covers(path, current.omissions))
                comparison.changes.push_back({path, Kind::unverified, CheckpointChange::notCheckedNowText()});
            else
                comparison.changes.push_back({path, Kind::removed, CheckpointChange::removedText()});
        } else {
            // Omissions are not consulted for an item both scans recorded. A file that could not
            // be hashed has an entry without a digest, and that alone leads judgeBoth() to the
            // weaker verdicts.
            if (std::optional<CheckpointChange> change =
                    judgeBoth(*before[i].entry, *now[j].entry, comparison.verifiedUnchangedCount))
                comparison.changes.push_back(std::move(*change));
            ++i;
            ++j;
        }
    }
    return comparison;
}

// ---- records ----

Result<FolderCheckpoint> FolderCheckpointService::capture(const QUrl& folder, const QString& name,
                                                          const CheckpointLimits& limits,
                                                          const CancellationFlag& cancellation) const
{
    // Trimming only decides whether the name is blank; a name with text is stored with its outer
    // spaces.
    const QString used = name.trimmed().isEmpty() ? QStringLiteral("Checkpoint") : name;
    Result<FolderCheckpoint> checkpoint = manifest(folder, used, limits, cancellation);
    if (!checkpoint.ok())
        return checkpoint.error();
    // The walk looks at the flag only at certain points and may finish after cancellation, so this
    // test keeps a cancelled capture out of the store.
    if (cancellation.isCancelled())
        return Error::cancelled();
    DOZI_TRY(store_.save(*checkpoint, FolderCheckpoint::recordKey(checkpoint->id)));
    return checkpoint;
}

Result<std::vector<FolderCheckpoint>> FolderCheckpointService::list(const QUrl& folder) const
{
    Result<QStringList> keys = store_.keys(FolderCheckpoint::recordPrefix());
    if (!keys.ok())
        return keys.error();
    // Both sides are standardized and compared as bytes, so different spellings of one folder
    // match when they standardize to the same path.
    const QByteArray wanted = pathBytes(standardized(folder));
    std::vector<FolderCheckpoint> kept;
    for (const QString& key : *keys) {
        // One record at a time: one that cannot be read hides no other.
        Result<std::optional<FolderCheckpoint>> loaded = store_.load<FolderCheckpoint>(key);
        if (!loaded.ok() || !loaded->has_value())
            continue;
        if (pathBytes(standardized((*loaded)->root)) == wanted)
            kept.push_back(std::move(**loaded));
    }
    // Newest first; records with equal dates keep the order of their keys.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const FolderCheckpoint& a, const FolderCheckpoint& b) { return a.createdAt > b.createdAt; });
    return kept;
}

Result<QStringList> FolderCheckpointService::damagedKeys(const QUrl& folder) const
{
    Result<std::vector<DamagedCheckpoint>> records = damagedRecords(folder);
    if (!records.ok())
        return records.error();
    QStringList keys;
    for (const DamagedCheckpoint& record : *records)
        keys.append(record.key);
    return keys;
}

// Finds records whose bytes can't be loaded or don't decode as a checkpoint. One whose root is
// still readable is reported for its own folder only. One whose root is not is reported for
// whichever folder is asked about, because it may belong there.
Result<std::vector<DamagedCheckpoint>> FolderCheckpointService::damagedRecords(const QUrl& folder) const
{
    Result<QStringList> keys = store_.keys(FolderCheckpoint::recordPrefix());
    if (!keys.ok())
        return keys.error();
    const QByteArray wanted = pathBytes(standardized(folder));
    std::vector<DamagedCheckpoint> damaged;
    for (const QString& key : *keys) {
        Result<std::optional<QByteArray>> bytes = store_.loadBytes(key);
        // The key was listed but has no bytes now, which is absence and not damage.
        if (bytes.ok() && !bytes->has_value())
            continue;
        if (bytes.ok() && decodeRecord<FolderCheckpoint>(**bytes).ok())
            continue;
        // The folder it names and its name, when that much can still be read.
        QUrl root;
        bool rooted = false;
        QString name;
        if (bytes.ok()) {
            // Decodes the bare document without the checkpoint's own rules, so a record refused
            // for a repeated path, say, can still give its root and name for the label.
            Result<QJsonValue> document = decodeDocument(**bytes);
            if (document.ok()) {
                const QJsonObject object = document->toObject();
                rooted = parseFileUrlRecord(object.value(QStringLiteral("root")).toString(), &root);
                name = object.value(QStringLiteral("name")).toString();
            }
        }
        if (rooted && pathBytes(standardized(root)) != wanted)
            continue;
        const QString id = key.mid(FolderCheckpoint::recordPrefix().size());
        QString label;
        if (rooted)
            label = name.isEmpty() ? QStringLiteral("Record %1 of this folder").arg(id)
                                   : QStringLiteral("“%1” of this folder").arg(name);
        else
            label = name.isEmpty() ? QStringLiteral("Record %1, whose folder cannot be read").arg(id)
                                   : QStringLiteral("“%1”, whose folder cannot be read").arg(name);
        damaged.push_back({key, label});
    }
    return damaged;
}

Status FolderCheckpointService::removeDamaged(const QString& key) const
{
    // A key outside the checkpoint prefix is left alone and reported as success, so this call
    // can't set aside another kind of record.
    if (!key.startsWith(FolderCheckpoint::recordPrefix()))
        return {};
    // Only a record the reader refuses, and its bytes are kept aside: a store that fails (busy,
    // unavailable) removes nothing.
    Result<std::optional<QString>> aside = DamagedRecord::setAsideUnless<FolderCheckpoint>(store_, key);
    if (!aside.ok())
        return aside.error();
    return {};
}

Status FolderCheckpointService::remove(const QUuid& id) const { return store_.remove(FolderCheckpoint::recordKey(id)); }

Result<CheckpointComparison> FolderCheckpointService::compare(const FolderCheckpoint& checkpoint,
                                                              const CancellationFlag& cancellation) const
{
    // Tested before the walk, so a version this code can't compare costs no scan.
    if (checkpoint.schemaVersion != 1)
        return Error::unsupported(newerFormatText());
    // Rescans under the stored limits, so both scans have the same budgets. The rescan is not
    // saved and lives on only in the returned comparison.
    Result<FolderCheckpoint> current =
        manifest(checkpoint.root, QStringLiteral("Current folder"), checkpoint.limits, cancellation);
    if (!current.ok())
        return current.error();
    return compare(checkpoint, *current);
}

// ---- the walk ----

FolderCheckpointService::TimePoint FolderCheckpointService::now() const
{
    // The deadline and the tests against it both take their time from here, so a replaced clock
    // governs the whole walk.
    return environment_.clock ? environment_.clock() : SteadyClock::now();
}

Result<FolderCheckpoint> FolderCheckpointService::manifest(const QUrl& folder, const QString& name,
                                                           const CheckpointLimits& limits,
                                                           const CancellationFlag& cancellation) const
{
    // Works in three stages: refuse unsuitable roots, pin the root and walk from it, then sort and
    // package. Until the walk starts, a failure is returned as an error. During the walk only
    // cancellation is; other failures become omissions, so a successful result can still be
    // partial.
    if (cancellation.isCancelled())
        return Error::cancelled();
    const QUrl root = standardized(folder);
    Result<FileEntry> rootEntry = DirectoryService::entry(root);
    if (!rootEntry.ok())
        return rootEntry.error();
    const QByteArray rootPath = pathBytes(root);
    const FileEntry& entry = *rootEntry;
    // The root itself must be a real local folder, and neither "/" nor the home folder is
    // accepted. Links higher up in the path are caught by the resolving step that follows.
    if (!entry.isDirectory || entry.isPackage || entry.isSymbolicLink || entry.availability != FileAvailability::local
        || rootPath == "/" || rootPath == pathBytes(fileUrl(QDir::homePath())))
        return Error::invalid(rootRefusedText());
    Error resolveError;
    if (!resolvesToItself(rootPath, &resolveError)) {
        if (resolveError.domain() == Error::Domain::posix)
            return resolveError;
        return Error::invalid(rootRefusedText());
    }
    // Process, device and control trees hold no content of the user's (and reading them can act
    // on the system): no local physical folder.
    if (PseudoFileSystems::neverListed(root, true))
        return Error::invalid(rootRefusedText());
    if (environment_.observer)
        environment_.observer->rootEntryRead(root);

    // Time starts here, after the root's checks, so opening the root already counts against the
    // budget.
    const TimePoint deadline = deadlineAfter(now(), limits.maximumSeconds);
    Result<CreativePinnedDirectory::Ptr> pinned = CreativePinnedDirectory::open(root);
    if (!pinned.ok())
        return pinned.error();
    // The checks above went by path, while the walk goes by the pinned folder. Differing
    // identities mean that the path came to name another folder in between, one those checks did
    // not see.
    if (identityText((*pinned)->identity()) != entry.resourceIdentity())
        return Error::changed(rootChangedText());
    Result<std::unique_ptr<CreativeDirectoryCursor>> rootCursor =
        CreativeDirectoryCursor::create(*pinned, QStringLiteral("."), cancellation);
    if (!rootCursor.ok())
        return rootCursor.error();

    std::vector<Frame> stack;
    stack.push_back({std::move(rootCursor).value(), root, QByteArrayLiteral(".")});
    std::vector<CheckpointEntry> entries;
    std::vector<CheckpointOmission> omissions;
    qint64 visited = 0;
    // Shared by all files and lowered by hash() as it reads, whereas hashedBytes grows only by
    // files that got a digest. A file that fails halfway therefore lowers this without raising
    // hashedBytes.
    qint64 remainingBudget = limits.maximumTotalBytes;
    qint64 hashedBytes = 0;
    // The moment after which a check of the folder chain covers the next name: a file's own
    // closing check (begun after its hash started) covers the name read just after it, so
    // ancestors are not re-checked once before and once after every file.
    // 0 while there is none.
    quint64 checkedSince = 0;

    while (!stack.empty()) {
        CreativeDirectoryCursor& cursor = *stack.back().cursor;
        const QUrl folderUrl = stack.back().url;
        const QByteArray folderBytes = stack.back().relativeBytes;
        if (cancellation.isCancelled())
            return Error::cancelled();
        // Tested before asking for the next name, so it is unknown whether more would follow: with
        // a limit of 3, a folder of exactly 3 files also ends here as partial. The "." omission
        // then turns each absence from this scan into an unverified change in a comparison.
        if (visited >= limits.maximumEntries || now() >= deadline) {
            omissions.push_back({QStringLiteral("."), budgetReachedText()});
            break;
        }
        const quint64 since = checkedSince != 0 ? checkedSince : CreativePinnedDirectory::now();
        // The moment serves one name only; the next turn takes a new one unless another file is
        // hashed in between.
        checkedSince = 0;
        Status chain = cursor.directory()->validate(since);
        Result<std::optional<QByteArray>> next = chain.ok() ? cursor.next(false)
                                                            : Result<std::optional<QByteArray>>(chain.error());
        if (!next.ok()) {
            if (next.error().isCancelled())
                return next.error();
            // The folder's own entry and the names already read stay; only the rest is unknown,
            // and this omission covers it. The walk goes on in the parent. The path has to be
            // taken before pop_back() destroys the cursor.
            omissions.push_back({cursor.relativePath(), next.error().text()});
            stack.pop_back();
            continue;
        }
        if (!next->has_value()) {
            stack.pop_back();
            continue;
        }
        // Counts each name read, kept or not, so excluded items use up the entry budget as well.
        ++visited;
        const QByteArray nameBytes = **next;
        // A name that is not UTF-8 is recorded by its bytes and shown with its stray bytes
        // escaped, so it is checked like any other.
        const QString nameText = displayPath(nameBytes);
        // Names in the root get no "./" in front: "a" stays "a", and "b" inside it becomes "a/b".
        const QByteArray relativeBytes = folderBytes == "." ? nameBytes : folderBytes + '/' + nameBytes;
        CheckpointEntry recorded;
        recorded.setPath(relativeBytes);
        const QString relative = recorded.path;
        const QUrl url = childUrlFromBytes(folderUrl, nameBytes);
        const QString extension = lowerExtension(nameText);
        const CreativePinnedDirectory::Ptr directory = cursor.directory();

        // The chain was validated just before the name was read.
        Result<struct stat> status = directory->metadata(nameBytes, false);
        if (!status.ok()) {
            omissions.push_back({relative, status.error().text()});
            continue;
        }
        const struct stat& st = *status;
        const bool isFolder = S_ISDIR(st.st_mode);
        // The extension test applies to folders too, so a folder "x.download" is left out together
        // with its contents.
        if ((!isFolder && !S_ISREG(st.st_mode)) || (isFolder && isPackageFolder(st)) || isDataless(st)
            || isOneOf(extension, incompleteDownloadExtensions)) {
            omissions.push_back({relative, excludedKindText()});
            continue;
        }

        if (!isFolder) {
            // A file that can't be opened or hashed is still recorded, without a digest, and also
            // gets an omission with the reason. A later comparison can then fall back on its size
            // and time.
            std::optional<QString> digest;
            Result<CreativeLocalFile::Ptr> file = CreativeLocalFile::open(nameBytes, directory, st, url, since);
            if (!file.ok()) {
                if (file.error().isCancelled())
                    return file.error();
                omissions.push_back({relative, file.error().text()});
            } else {
                const quint64 hashStarted = CreativePinnedDirectory::now();
                // The cap for a file is the smaller of two budgets: with 3 MB left and 5 MB
                // allowed per file, data and fork together may hold 3 MB. The remaining budget
                // also goes in by reference, so hash() can charge it.
                Result<Digest> hashed = hash(**file, std::min(remainingBudget, limits.maximumFileBytes),
                                             remainingBudget, deadline, cancellation);
                if (!hashed.ok()) {
                    if (hashed.error().isCancelled())
                        return hashed.error();
                    omissions.push_back({relative, hashed.error().text()});
                } else {
                    // hash() ends with a full check of the file and its folder chain.
                    checkedSince = hashStarted;
                    digest = hashed->text;
                    hashedBytes += hashed->bytes;
                }
            }
            // Size and time come from the status read before the file was opened, so they are
            // known even when opening or hashing fails.
            recorded.size = qint64(st.st_size);
            recorded.modifiedAt = CheckpointEntry::modificationDate(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
            recorded.digest = digest;
            entries.push_back(std::move(recorded));
            continue;
        }

        // A folder left out here gets an omission but no entry. If the earlier scan had recorded
        // it, compare() then reports its paths as not checked, not as removed.
        if (isOneOf(nameText, excludedFolderNames)) {
            omissions.push_back({relative, excludedFolderText()});
            continue;
        }
        // The stack holds the folders open on the current path, root included, so this one test
        // bounds both the depth and the number of cursors held at once.
        if (stack.size() >= size_t(mostOpenFolders)) {
            omissions.push_back({relative, depthLimitText()});
            continue;
        }
        Result<CreativePinnedDirectory::Ptr> child = directory->child(nameBytes, &st);
        if (!child.ok()) {
            omissions.push_back({relative, child.error().text()});
            continue;
        }
        // A process, device or control tree mounted inside is no local content of the folder.
        if (st.st_dev != directory->identity().st_dev
            && PseudoFileSystems::descriptorOnPseudoFileSystem(childDescriptor(**child).get())) {
            omissions.push_back({relative, excludedKindText()});
            continue;
        }
        Result<std::unique_ptr<CreativeDirectoryCursor>> childCursor =
            CreativeDirectoryCursor::create(*child, relative, cancellation);
        if (!childCursor.ok()) {
            omissions.push_back({relative, childCursor.error().text()});
            continue;
        }
        // Recorded only once its cursor exists, so a folder that can't be entered leaves just an
        // omission and is not mistaken for an empty one.
        recorded.isDirectory = true;
        entries.push_back(std::move(recorded));
        // Comes last because it changes what stack.back() is: the next turn reads from the child,
        // and the parent resumes once the child is popped.
        stack.push_back({std::move(childCursor).value(), url, relativeBytes});
    }

    // The walk met the entries in cursor order, while a checkpoint promises ascending paths.
    // Omissions keep the order in which they were met.
    ScalarOrder::sort(entries, [](const CheckpointEntry& e) -> const QString& { return e.path; });
    FolderCheckpoint checkpoint;
    checkpoint.id = QUuid::createUuid();
    checkpoint.schemaVersion = 1;
    checkpoint.name = name;
    checkpoint.root = root;
    checkpoint.createdAt = Date::now();
    checkpoint.entries = std::move(entries);
    checkpoint.omissions = std::move(omissions);
    checkpoint.hashedBytes = hashedBytes;
    checkpoint.limits = limits;
    return checkpoint;
}

Result<FolderCheckpointService::Digest> FolderCheckpointService::hash(const CreativeLocalFile& file,
                                                                      qint64 maximumBytes, qint64& remainingBudget,
                                                                      TimePoint deadline,
                                                                      const CancellationFlag& cancellation) const
{
    // Hashes data and resource fork into one SHA-256 value. The input is a tag, the data size, the
    // data, a marker, the fork size and the fork, so the result differs from a plain SHA-256 of
    // the file. Sizes written ahead of the contents show where the data ends and the fork begins.
    // For an empty file without a fork the input is 19 + 2 + 14 + 2 = 37 bytes.
    const ResourceForkReader& forks = *environment_.forkReader;
    const int fd = file.descriptor();
    // Kept as an optional until the end: no fork and an empty fork give the same digest, but a
    // change from one to the other during the read is still noticed.
    Result<std::optional<qint64>> forkBefore = forks.size(fd);
    if (!forkBefore.ok())
        return forkBefore.error();
    const qint64 forkSize = forkBefore->value_or(0);
    const qint64 dataSize = qint64(file.before().st_size);
    qint64 total = 0;
    // A sum too large for qint64 counts as over budget. This comes before any content is read, so
    // a refused file uses up none of the budget.
    if (__builtin_add_overflow(dataSize, forkSize, &total) || total > maximumBytes)
        return Error::unavailable(overBudgetText());

    DigestContext digest;
    if (!digest.context || EVP_DigestInit_ex(digest.context, EVP_sha256(), nullptr) != 1)
        return Error::posix(ENOMEM);
    static const char tag[] = "Dozi.Checkpoint.v1";  // fed with its NUL: 19 bytes
    digest.update(tag, sizeof tag);
    digest.update(QByteArray::number(dataSize) + '\0');

    // At most one chunk, and at least one byte even for an empty file.
    QByteArray buffer(qsizetype(std::min(readChunk, std::max<qint64>(dataSize, 1))), Qt::Uninitialized);
    qint64 bytesRead = 0;
    while (bytesRead < dataSize) {
        if (cancellation.isCancelled())
            return Error::cancelled();
        // Tested before each chunk, so the overrun is limited to the read in progress. The caller
        // turns a timeout into an omission but lets cancellation end the walk.
        if (!(now() < deadline))
            return Error::unavailable(timeBudgetFileText());
        const qint64 wanted = std::min(readChunk, dataSize - bytesRead);
        ssize_t got;
        // pread() leaves the descriptor's own offset alone. A signal that arrives before any data
        // gives EINTR, which is no failure of the file, so the read is repeated.
        do
            got = ::pread(fd, buffer.data(), size_t(wanted), off_t(bytesRead));
        while (got < 0 && errno == EINTR);
        if (got < 0)
            return lastPosixError();
        // The file ended before the size recorded at its opening was reached. That size is already
        // in the digest, so the shorter content can't be accepted.
        if (got == 0)
            return Error::changed(truncatedText());
        bytesRead += got;
        // Charged at once, so bytes read from a file that fails later still count against the
        // walk.
        remainingBudget -= got;
        if (bytesRead > dataSize)
            return Error::changed(grewText());
        digest.update(buffer.constData(), size_t(got));
        if (environment_.observer)
            environment_.observer->chunkRead(file.entry().url(), bytesRead);
    }

    // The length 14 is given explicitly because the marker begins with a NUL, which would
    // otherwise end the text at once.
    digest.update(QByteArray("\0ResourceFork\0", 14) + QByteArray::number(forkSize) + '\0');
    for (qint64 offset = 0; offset < forkSize;) {
        if (cancellation.isCancelled())
            return Error::cancelled();
        if (!(now() < deadline))
            return Error::unavailable(timeBudgetForkText());
        const qint64 wanted = std::min(readChunk, forkSize - offset);
        Result<QByteArray> chunk = forks.read(fd, offset, wanted);
        if (!chunk.ok())
            return chunk.error();
        // The fork's size has already been hashed, so a chunk of another length would yield a
        // digest for a fork that was never there in that form.
        if (chunk->size() != wanted)
            return Error::changed(forkChangedText());
        remainingBudget -= wanted;
        digest.update(*chunk);
        offset += wanted;
    }

    // Has to follow the last content read, so that it covers the whole time spent hashing.
    // manifest() builds on this when it lets the moment hashing began vouch for the next name.
    DOZI_TRY(file.validate());
    Result<std::optional<qint64>> forkAfter = forks.size(fd);
    // The fork is measured a second time, and a failed measurement counts as a change: without it
    // nothing shows that the fork stayed the same.
    if (bytesRead != dataSize || !forkAfter.ok() || *forkAfter != *forkBefore)
        return Error::changed(fileChangedText());
    unsigned char sum[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(digest.context, sum, &length) != 1)
        return Error::posix(ENOMEM);
    // The 32 digest bytes become 64 lower-case hex digits. `total` includes the fork, so
    // hashedBytes counts both parts of a file.
    return Digest{QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(sum), int(length)).toHex()), total};
}

} // namespace dozi
