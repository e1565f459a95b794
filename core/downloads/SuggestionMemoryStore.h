#pragma once

#include "common/Date.h"
#include "common/Result.h"

#include <QUrl>
#include <QUuid>

namespace dozi {

class SQLiteStore;

// One learned move: where an item was and where the user put it.
struct SuggestionMemoryRecord {
    QUuid id;
    QUrl source;
    QUrl destination;
    Date createdAt;
};

// The suggestion memory of filing destinations, over the record store. Calls are
// synchronous; callers on the main thread run them on the pool.
class SuggestionMemoryStore {
public:
    static inline const QString recordPrefix = QStringLiteral("suggestions/record/");

    explicit SuggestionMemoryStore(SQLiteStore& store) : store_(store) {}
    virtual ~SuggestionMemoryStore() = default;

    // Keeps the record when learning is on and the record is permitted; otherwise nothing.
    virtual Status record(const SuggestionMemoryRecord& record);
    // Forgets the learned record with that id.
    virtual Status remove(const QUuid& id);

protected:
    SQLiteStore& store_;
};

} // namespace dozi
