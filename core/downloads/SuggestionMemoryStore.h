#pragma once

#include "common/Date.h"
#include "common/Result.h"
#include "downloads/LearnedSuggestion.h"
#include "downloads/SuggestionMemoryPreferences.h"
#include "downloads/SuggestionMemoryRecord.h"
#include "model/FileEntry.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace dozi {

class SQLiteStore;

// The local memory of where the user files things, over the record store: opt-in, confined
// to the allowed folders, records expiring after the retention period. Keeps nothing between
// calls but the store, so every instance on the same store sees the others' changes. An
// isolated object: synchronous calls, one at a time; callers on the main thread run them on
// the pool. The record store's errors come back unchanged.
class SuggestionMemoryStore {
public:
    static inline const QString preferencesKey = QStringLiteral("suggestions/preferences");
    static inline const QString recordPrefix = QStringLiteral("suggestions/record/");

    // `now` gives the wall time that records expire by (the system's when not given).
    explicit SuggestionMemoryStore(SQLiteStore& store, std::function<Date()> now = {});
    virtual ~SuggestionMemoryStore() = default;

    // The saved preferences, or the defaults when none are saved.
    virtual Result<SuggestionMemoryPreferences> preferences();
    // Saves the preferences with canonical roots and a retention within 0...365 days, then
    // deletes the records they no longer permit. Stored preferences that cannot be read are
    // never saved over: the change is refused with the reading's error, naming the record.
    virtual Status configure(const SuggestionMemoryPreferences& preferences);
    // Keeps the record when learning permits it and it has not expired; otherwise nothing.
    virtual Status record(const SuggestionMemoryRecord& record);
    // The same, but a record that is not permitted or has expired is refused.
    virtual Status save(const SuggestionMemoryRecord& record);
    // The same for an edit of a listed record, saved onto the record as stored now: one
    // forgotten or purged meanwhile (in another window or process) stays gone, and the
    // answer is false with nothing saved. One that cannot be read is kept, and refused.
    Result<bool> saveEdit(const SuggestionMemoryRecord& record);
    // Deletes the records no longer permitted or expired and returns the rest, newest first.
    // A record that cannot be read is left out and left as it is (`unreadableCount` counts
    // them at the last listing).
    virtual Result<std::vector<SuggestionMemoryRecord>> records();
    int unreadableCount() const;
    // The keys of the records left out at the last listing.
    QStringList unreadableKeys() const;
    static QString unreadableText(const QStringList& keys);
    // Sets a stored preferences record or learned choice that still cannot be read aside,
    // keeping its bytes (DamagedRecord); the answer is where they went, or no value when the
    // record reads by now. Preferences set aside leave the defaults in force.
    Result<std::optional<QString>> removeDamaged(const QString& key);
    // The learned destination folders for a file, best first.
    virtual Result<std::vector<LearnedSuggestion>> suggestions(const FileEntry& entry);
    // Adds the folder to the excluded roots and configures with the result.
    virtual Status suspend(const QUrl& root);
    // Deletes every record whose source or destination lies inside the folder.
    virtual Status forget(const QUrl& root);
    // Deletes one record; a missing one is no error.
    virtual Status remove(const QUuid& id);
    // Deletes every record; the preferences stay.
    virtual Status clear();

    // The path that roots are compared by: links resolved through the part of the path that
    // exists, the missing rest appended as it was, "." and ".." resolved, no trailing slash.
    static QByteArray canonicalPath(const QUrl& url);

protected:
    SQLiteStore& store_;

private:
    Result<std::optional<SuggestionMemoryPreferences>> loadPreferences();
    Status configureLocked(SuggestionMemoryPreferences preferences);
    // Learned records that are not permitted are skipped; saved and edited ones refused.
    enum class Storing { learned, saved, edited };
    Result<bool> storeIfPermitted(const SuggestionMemoryRecord& record, Storing storing);
    Result<std::vector<SuggestionMemoryRecord>> recordsLocked();
    bool isExpired(const SuggestionMemoryRecord& record, const SuggestionMemoryPreferences& preferences) const;

    std::function<Date()> now_;
    std::mutex mutex_;
    mutable std::mutex unreadableMutex_;
    QStringList unreadableKeys_;
};

} // namespace dozi
