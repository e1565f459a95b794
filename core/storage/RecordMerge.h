#pragma once

#include "common/JsonRecord.h"
#include "storage/DamagedRecord.h"
#include "storage/SQLiteStore.h"

#include <QString>

#include <optional>

namespace dozi {

// Saves `value` under `key` onto the record as stored at that moment, in one store
// transaction: the fields a later version stored there (the stored value's `unknownFields`)
// are kept beside the new value. What happens to a stored record this version cannot read:
// - replace: it is replaced, as a plain save would;
// - keep: it is left as it is and nothing is saved; the reading's error, naming the record,
//   is the answer (for records the app writes on its own, where skipping loses no user's change);
// - setAside: its bytes are kept under a damaged record's key (DamagedRecord) and the value
//   is saved in its place (for a change the user asked for explicitly).
enum class Unreadable { replace, keep, setAside };

// The same, answering the key a record that could not be read was set aside under, when one was.
template <class T>
Result<std::optional<QString>> saveMergedNoting(SQLiteStore& store, const T& value, const QString& key,
                                                Unreadable unreadable)
{
    std::optional<QString> aside;
    DOZI_TRY(store.transact([&](StoreTransaction& transaction) -> Status {
        Result<std::optional<QByteArray>> current = transaction.load(key, unreadable == Unreadable::setAside);
        if (!current.ok())
            return current.error();
        std::optional<T> merged;
        if (*current) {
            Result<T> stored = decodeRecord<T>(**current);
            if (stored.ok()) {
                merged.emplace(std::move(stored).value());
                replaceKeepingUnknown(*merged, value);
            } else if (unreadable == Unreadable::keep) {
                return stored.error().inRecord(key);
            } else if (unreadable == Unreadable::setAside) {
                Result<QString> kept = DamagedRecord::keepAside(transaction, key, **current);
                if (!kept.ok())
                    return kept.error();
                aside = *kept;
            }
        }
        Result<QByteArray> json = SQLiteStore::writeJson(merged ? merged->toJson() : value.toJson());
        if (!json.ok())
            return json.error();
        return transaction.save(key, *json);
    }));
    return aside;
}

template <class T>
Status saveMerged(SQLiteStore& store, const T& value, const QString& key, Unreadable unreadable = Unreadable::replace)
{
    Result<std::optional<QString>> saved = saveMergedNoting(store, value, key, unreadable);
    if (!saved.ok())
        return saved.error();
    return {};
}

// The same for an edit of a record as it was read: saved only onto the record still stored,
// so a record another window or process removed meanwhile stays removed. The answer is
// whether it was saved. A stored record this version cannot read is kept (Unreadable::keep).
template <class T>
Result<bool> saveMergedOntoStored(SQLiteStore& store, const T& value, const QString& key)
{
    bool saved = false;
    Result<std::optional<QByteArray>> updated =
        store.update(key, [&](const std::optional<QByteArray>& current) -> Result<std::optional<QByteArray>> {
            if (!current)
                return std::optional<QByteArray>();
            Result<T> stored = decodeRecord<T>(*current);
            if (!stored.ok())
                return stored.error().inRecord(key);
            replaceKeepingUnknown(*stored, value);
            Result<QByteArray> json = SQLiteStore::writeJson(stored->toJson());
            if (!json.ok())
                return json.error();
            saved = true;
            return std::optional<QByteArray>(*json);
        });
    if (!updated.ok())
        return updated.error();
    return saved;
}

} // namespace dozi
