/*
 * Keeps learned filing choices in the record store and turns them into destination suggestions.
 * Public calls take the mutex and work through private helpers that expect it held, because the
 * mutex is not recursive. Preferences are read from the store again on each use and decide which
 * records may be kept. Listing is also the purge: it deletes readable records that are no longer
 * permitted or have expired, and configuring, suggesting and forgetting rely on it. Paths are
 * compared in canonical form, so links cannot make one folder look like two.
 */
#include "downloads/SuggestionMemoryStore.h"

#include "common/FileUrl.h"
#include "common/JsonRecord.h"
#include "common/ResolvedPath.h"
#include "storage/DamagedRecord.h"
#include "storage/RecordMerge.h"
#include "storage/SQLiteStore.h"

#include <QList>

#include <algorithm>
#include <map>
#include <sys/stat.h>

namespace dozi {

namespace {

// A retention day is a fixed length of time, not a calendar day.
constexpr double secondsPerDay = 86400.0;

Error refusal() { return Error::persistence(QStringLiteral("This location is excluded from local suggestion memory.")); }

QString recordKey(const QUuid& id) { return SuggestionMemoryStore::recordPrefix + uuidText(id); }

// The path lies inside the root: the root itself or below it by whole components.
bool liesInside(const QByteArray& path, const QByteArray& root)
{
    // The root "/" needs its own case: it already ends in a slash, so for "/a" the test below
    // would find "a" where it wants a separator.
    if (root == "/" || path == root)
        return true;
    // The separator test stops a shared beginning from matching: for the root "/a/Docs",
    // "/a/Docs/x" has a slash at index 7 and lies inside, while "/a/Docs2" has "2" there and does
    // not.
    return path.size() > root.size() && path.startsWith(root) && path.at(root.size()) == '/';
}

// Expects a canonical path, but resolves the roots itself on each call, so a link changed since
// the roots were saved is followed to its present target.
bool insideAny(const QByteArray& path, const std::vector<QUrl>& roots)
{
    return std::any_of(roots.begin(), roots.end(),
                       [&](const QUrl& root) { return liesInside(path, SuggestionMemoryStore::canonicalPath(root)); });
}

// Inside an allowed root and inside no excluded one; nothing is allowed without allowed roots.
bool isPermitted(const QUrl& url, const SuggestionMemoryPreferences& preferences)
{
    // The test below would fail as well; returning first spares resolving the path.
    if (preferences.allowedRoots.empty())
        return false;
    const QByteArray path = SuggestionMemoryStore::canonicalPath(url);
    // Exclusion wins wherever the two overlap: with "/u" allowed and "/u/work" excluded,
    // "/u/work/a" is refused.
    return insideAny(path, preferences.allowedRoots) && !insideAny(path, preferences.excludedRoots);
}

// Both ends must be permitted, so a move out of an allowed root into any other place is not
// remembered.
bool isPermitted(const SuggestionMemoryRecord& record, const SuggestionMemoryPreferences& preferences)
{
    return preferences.enabled && isPermitted(record.source, preferences)
           && isPermitted(record.destination, preferences);
}

// Takes what follows the last dot: "a.tar.GZ" gives "gz", "README" gives an empty string and
// ".profile" gives "profile".
QString lowerExtension(const QUrl& url)
{
    const QString name = urlName(url);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

QString reasonFor(int evidenceCount)
{
    return QStringLiteral("Based on %1 file organisation %2 in this category.")
        .arg(evidenceCount)
        .arg(evidenceCount == 1 ? QStringLiteral("choice") : QStringLiteral("choices"));
}

} // namespace

// An empty function is replaced here, so now_ can be called without a check.
SuggestionMemoryStore::SuggestionMemoryStore(SQLiteStore& store, std::function<Date()> now)
    : store_(store), now_(now ? std::move(now) : std::function<Date()>(&Date::now))
{
}

// Splits the path into the part that exists and the part that does not, as only the first can be
// resolved. If "/a/link" leads to "/b" and nothing named "new" is there, "/a/link/new/f" sheds "f"
// and "new", resolves to "/b" and becomes "/b/new/f". The answer depends on the disk at the time
// of the call.
QByteArray SuggestionMemoryStore::canonicalPath(const QUrl& url)
{
    QList<QByteArray> existing;
    // Dropping empty parts removes doubled and trailing slashes. A ".." is kept, since where it
    // leads depends on the links before it.
    for (const QByteArray& part : pathBytes(url).split('/'))
        if (!part.isEmpty() && part != ".")
            existing.append(part);
    // Walk up while nothing is there (without following a final link), keeping what is missing.
    QList<QByteArray> missing;
    while (!existing.isEmpty()) {
        struct stat status;
        // Any failure counts as missing, including a folder that may not be searched. A link whose
        // target is gone still counts as existing.
        if (::lstat(('/' + existing.join('/')).constData(), &status) == 0)
            break;
        missing.prepend(existing.takeLast());
    }
    QByteArray path = resolvedPath('/' + existing.join('/'));
    // The path ends in a slash when only "/" exists; adding another would give "//x" instead of
    // "/x".
    for (const QByteArray& part : missing)
        path += (path.endsWith('/') ? "" : "/") + part;
    return pathBytes(fileUrlFromBytes(path));
}

namespace {

// Names the record in the text of an error that reading it gave (cut short or empty alike).
Error unreadablePreferences(const Error& error)
{
    // Other failures, such as those of the store itself, pass through unchanged.
    if (!error.isUnreadableRecord())
        return error;
    return error
        .withText(QStringLiteral("The suggestion preferences (record “%1”) could not be read and were left as they "
                                 "are. %2")
                      .arg(SuggestionMemoryStore::preferencesKey, error.text()))
        .inRecord(SuggestionMemoryStore::preferencesKey);
}

// Drops the stored-or-not answer, so to the caller of record() a skipped choice looks the same as
// a kept one.
Status withoutAnswer(const Result<bool>& stored) { return stored.ok() ? Status() : Status(stored.error()); }

} // namespace

// The caller holds mutex_. No value means that none are saved, which is not an error.
Result<std::optional<SuggestionMemoryPreferences>> SuggestionMemoryStore::loadPreferences()
{
    Result<std::optional<SuggestionMemoryPreferences>> loaded = store_.load<SuggestionMemoryPreferences>(preferencesKey);
    if (!loaded.ok())
        return unreadablePreferences(loaded.error());
    return loaded;
}

bool SuggestionMemoryStore::isExpired(const SuggestionMemoryRecord& record,
                                      const SuggestionMemoryPreferences& preferences) const
{
    // Zero or less means no expiry.
    if (preferences.retentionDays <= 0)
        return false;
    // With 30 days the cutoff lies 2,592,000 seconds before now; a record exactly that old is
    // kept, an older one has expired.
    const double cutoff = now_().sinceReference - double(preferences.retentionDays) * secondsPerDay;
    return record.createdAt.sinceReference < cutoff;
}

Result<SuggestionMemoryPreferences> SuggestionMemoryStore::preferences()
{
    const std::lock_guard lock(mutex_);
    Result<std::optional<SuggestionMemoryPreferences>> saved = loadPreferences();
    if (!saved.ok())
        return saved.error();
    return saved->value_or(SuggestionMemoryPreferences());
}

Status SuggestionMemoryStore::configure(const SuggestionMemoryPreferences& preferences)
{
    const std::lock_guard lock(mutex_);
    return configureLocked(preferences);
}

// The caller holds mutex_, which lets suspend() read, change and save under one lock. Takes a copy
// because the values are normalised before saving.
Status SuggestionMemoryStore::configureLocked(SuggestionMemoryPreferences preferences)
{
    // 400 becomes 365, and a negative number becomes 0, which turns expiry off.
    preferences.retentionDays = std::clamp(preferences.retentionDays, 0, 365);
    for (std::vector<QUrl>* roots : {&preferences.allowedRoots, &preferences.excludedRoots})
        for (QUrl& root : *roots)
            root = fileUrlFromBytes(canonicalPath(root));
    // Saving must come before the listing below, which loads the preferences from the store; the
    // other way round it would purge by the old rules.
    if (Status saved = saveMerged(store_, preferences, preferencesKey, Unreadable::keep); !saved.ok())
        return unreadablePreferences(saved.error());
    // Called for its deletions; the list itself is not used. If it fails, the new preferences are
    // already saved although an error is returned.
    Result<std::vector<SuggestionMemoryRecord>> kept = recordsLocked();
    if (!kept.ok())
        return kept.error();
    return {};
}

Status SuggestionMemoryStore::record(const SuggestionMemoryRecord& record)
{
    const std::lock_guard lock(mutex_);
    return withoutAnswer(storeIfPermitted(record, Storing::learned));
}

Status SuggestionMemoryStore::save(const SuggestionMemoryRecord& record)
{
    const std::lock_guard lock(mutex_);
    return withoutAnswer(storeIfPermitted(record, Storing::saved));
}

Result<bool> SuggestionMemoryStore::saveEdit(const SuggestionMemoryRecord& record)
{
    const std::lock_guard lock(mutex_);
    return storeIfPermitted(record, Storing::edited);
}

// Shared by record(), save() and saveEdit(), with mutex_ held. The mode decides two things:
// whether a record that is not permitted is skipped or refused, and whether an edit may only
// update what is still stored. True means the record was stored.
Result<bool> SuggestionMemoryStore::storeIfPermitted(const SuggestionMemoryRecord& record, Storing storing)
{
    Result<std::optional<SuggestionMemoryPreferences>> saved = loadPreferences();
    if (!saved.ok())
        return saved.error();
    // Having no saved preferences counts as not permitted, in line with learning being off by
    // default.
    if (!saved->has_value() || !isPermitted(record, **saved) || isExpired(record, **saved)) {
        if (storing == Storing::learned)
            return false;
        return refusal();
    }
    // An edit must not bring back a record deleted in the meantime, so it goes onto the stored one
    // and passes that call's answer on.
    if (storing == Storing::edited)
        return saveMergedOntoStored(store_, record, recordKey(record.id));
    DOZI_TRY(saveMerged(store_, record, recordKey(record.id)));
    return true;
}

Result<std::vector<SuggestionMemoryRecord>> SuggestionMemoryStore::records()
{
    const std::lock_guard lock(mutex_);
    return recordsLocked();
}

// The caller holds mutex_. Reads the records one by one, so a single unreadable record does not
// fail the listing, whereas a failure to load the preferences ends it before anything is deleted.
Result<std::vector<SuggestionMemoryRecord>> SuggestionMemoryStore::recordsLocked()
{
    Result<std::optional<SuggestionMemoryPreferences>> saved = loadPreferences();
    if (!saved.ok())
        return saved.error();
    // The defaults have learning off, so when none are saved the loop deletes every record it can
    // read.
    const SuggestionMemoryPreferences preferences = saved->value_or(SuggestionMemoryPreferences());
    Result<QStringList> keys = store_.keys(recordPrefix);
    if (!keys.ok())
        return keys.error();

    std::vector<SuggestionMemoryRecord> kept;
    QStringList unreadable;
    for (const QString& key : *keys) {
        Result<std::optional<SuggestionMemoryRecord>> loaded = store_.load<SuggestionMemoryRecord>(key);
        if (!loaded.ok()) {
            // Left as it is: it may be sound to a newer version.
            unreadable.append(key);
            continue;
        }
        // The key was listed but has no record now, as can happen when another process removes it
        // in between.
        if (!loaded->has_value())
            continue;
        const SuggestionMemoryRecord& record = **loaded;
        // Turning learning off makes this true for each readable record, so the next listing
        // empties the memory.
        if (!isPermitted(record, preferences) || isExpired(record, preferences)) {
            DOZI_TRY(store_.remove(key));
            continue;
        }
        kept.push_back(record);
    }
    {
        // A separate mutex lets unreadableKeys() answer while a long listing holds mutex_. The
        // list is replaced as a whole, and only by a listing that gets this far.
        const std::lock_guard unreadableLock(unreadableMutex_);
        unreadableKeys_ = std::move(unreadable);
    }
    // Equal dates fall back to the id, so the order does not change between listings.
    std::sort(kept.begin(), kept.end(), [](const SuggestionMemoryRecord& a, const SuggestionMemoryRecord& b) {
        if (a.createdAt != b.createdAt)
            return a.createdAt > b.createdAt;
        return uuidText(a.id) < uuidText(b.id);
    });
    return kept;
}

int SuggestionMemoryStore::unreadableCount() const { return int(unreadableKeys().size()); }

QStringList SuggestionMemoryStore::unreadableKeys() const
{
    // Returns a copy, which a later listing cannot change under the caller.
    const std::lock_guard lock(unreadableMutex_);
    return unreadableKeys_;
}

QString SuggestionMemoryStore::unreadableText(const QStringList& keys)
{
    QStringList quoted;
    for (const QString& key : keys)
        quoted.append(QStringLiteral("“%1”").arg(key));
    return QStringLiteral("Some learned choices could not be read and were left as they are (%1 %2).")
        .arg(keys.size() == 1 ? QStringLiteral("record") : QStringLiteral("records"), quoted.join(QStringLiteral(", ")));
}

// The key's prefix selects the type the record is read as. A key outside this memory is left alone
// and answered with no value.
Result<std::optional<QString>> SuggestionMemoryStore::removeDamaged(const QString& key)
{
    const std::lock_guard lock(mutex_);
    if (key == preferencesKey)
        return DamagedRecord::setAsideUnless<SuggestionMemoryPreferences>(store_, key);
    if (key.startsWith(recordPrefix))
        return DamagedRecord::setAsideUnless<SuggestionMemoryRecord>(store_, key);
    return std::optional<QString>();
}

// Counts, for each destination folder, the remembered choices that resemble the entry, then ranks
// the folders. Folders, links and a memory that is switched off give an empty list, not an error.
// Listing the records first means that expired choices are purged and do not count.
Result<std::vector<LearnedSuggestion>> SuggestionMemoryStore::suggestions(const FileEntry& entry)
{
    const std::lock_guard lock(mutex_);
    Result<std::optional<SuggestionMemoryPreferences>> saved = loadPreferences();
    if (!saved.ok())
        return saved.error();
    if (!saved->has_value() || !(*saved)->enabled || !(*saved)->suggestionsEnabled || entry.isDirectory
        || entry.isSymbolicLink)
        return std::vector<LearnedSuggestion>();
    const SuggestionMemoryPreferences& preferences = **saved;
    Result<std::vector<SuggestionMemoryRecord>> recent = recordsLocked();
    if (!recent.ok())
        return recent.error();

    struct Evidence {
        QUrl folder;
        int count = 0;
        Date lastUsed;
    };
    std::map<QByteArray, Evidence> byFolder;
    // Worked out once before the loop, as both resolve paths on disk.
    const bool entryPermitted = isPermitted(entry.url(), preferences);
    const QByteArray entryFolder = canonicalPath(parentUrl(entry.url()));
    for (const SuggestionMemoryRecord& record : *recent) {
        // The record stores no kind, so it is worked out from the source URL.
        const FileKind kind = FileKind::classify(record.source, false, false);
        if (kind != entry.kind)
            continue;
        // The kind "other" is too broad to compare by itself, so here the extensions must match
        // too, whatever their case.
        if (kind == FileKind::other && lowerExtension(record.source) != lowerExtension(entry.url()))
            continue;
        // The destination names the item, so its folder is the parent.
        const QUrl folder = parentUrl(record.destination);
        // Tests the path the entry itself would have there, as an item of that name may be a link
        // leading elsewhere.
        if (!entryPermitted || !isPermitted(childUrlFromBytes(folder, urlNameBytes(entry.url())), preferences))
            continue;
        // Suggesting the folder that the entry is already in would be no move at all.
        if (canonicalPath(folder) == entryFolder)
            continue;
        Evidence& evidence = byFolder[pathBytes(folder)];
        evidence.folder = folder;
        // A count of 0 marks a new element, whose default date must not take part in the
        // comparison.
        evidence.lastUsed = evidence.count == 0 ? record.createdAt : std::max(evidence.lastUsed, record.createdAt);
        ++evidence.count;
    }

    std::vector<LearnedSuggestion> suggestions;
    for (const auto& [path, evidence] : byFolder)
        suggestions.push_back(LearnedSuggestion{entry.kind, evidence.folder, evidence.count, evidence.lastUsed,
                                                reasonFor(evidence.count)});
    // More choices come first, then the later use, then the path, so ties have a fixed order: 3
    // older choices outrank 2 recent ones.
    std::sort(suggestions.begin(), suggestions.end(), [](const LearnedSuggestion& a, const LearnedSuggestion& b) {
        if (a.evidenceCount != b.evidenceCount)
            return a.evidenceCount > b.evidenceCount;
        if (a.lastUsed != b.lastUsed)
            return a.lastUsed > b.lastUsed;
        return urlPath(a.destination) < urlPath(b.destination);
    });
    return suggestions;
}

// Loads, adds and saves under one lock, so a change made through this instance cannot slip in
// between. When none are saved it stores the defaults plus this root, with learning still off.
Status SuggestionMemoryStore::suspend(const QUrl& root)
{
    const std::lock_guard lock(mutex_);
    Result<std::optional<SuggestionMemoryPreferences>> saved = loadPreferences();
    if (!saved.ok())
        return saved.error();
    SuggestionMemoryPreferences preferences = saved->value_or(SuggestionMemoryPreferences());
    const QUrl excluded = fileUrlFromBytes(canonicalPath(root));
    // Saved roots are canonical too, so a folder reached through a link is found and not added
    // twice. The preferences are configured even then, which purges again.
    if (std::find(preferences.excludedRoots.begin(), preferences.excludedRoots.end(), excluded)
        == preferences.excludedRoots.end())
        preferences.excludedRoots.push_back(excluded);
    return configureLocked(std::move(preferences));
}

// Works on the purged list, so expired records go as well, wherever they lie. Unreadable records
// are not in it and stay, as their locations are not known.
Status SuggestionMemoryStore::forget(const QUrl& root)
{
    const std::lock_guard lock(mutex_);
    const QByteArray folder = canonicalPath(root);
    Result<std::vector<SuggestionMemoryRecord>> kept = recordsLocked();
    if (!kept.ok())
        return kept.error();
    for (const SuggestionMemoryRecord& record : *kept)
        if (liesInside(canonicalPath(record.source), folder) || liesInside(canonicalPath(record.destination), folder))
            DOZI_TRY(store_.remove(recordKey(record.id)));
    return {};
}

Status SuggestionMemoryStore::remove(const QUuid& id)
{
    const std::lock_guard lock(mutex_);
    return store_.remove(recordKey(id));
}

// Goes by key without loading, so unreadable records are deleted too, unlike in records(). The
// list of unreadable keys stays as it was until the next listing.
Status SuggestionMemoryStore::clear()
{
    const std::lock_guard lock(mutex_);
    Result<QStringList> keys = store_.keys(recordPrefix);
    if (!keys.ok())
        return keys.error();
    for (const QString& key : *keys)
        DOZI_TRY(store_.remove(key));
    return {};
}

} // namespace dozi
