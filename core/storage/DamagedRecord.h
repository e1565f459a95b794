#pragma once

#include "common/Result.h"
#include "storage/SQLiteStore.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace dozi {

// A stored record this version cannot read, set aside: its bytes move unchanged to a key of
// their own, the record's key under a fresh prefix of SQLiteStore::damagedPrefix, which no
// reader of records lists, so that a new value can take the record's place and nothing is lost.
namespace DamagedRecord {

inline const QString& prefix = SQLiteStore::damagedPrefix;

// Within a write transaction: keeps `bytes` (the record's stored value) under a free aside
// key of `key` and answers that key. The record itself is left to the caller.
Result<QString> keepAside(StoreTransaction& transaction, const QString& key, const QByteArray& bytes);

// Sets the record under `key` aside, in one transaction, while `unreadable` says its stored
// bytes still cannot be read (an empty value counts as unreadable), and saves `replacement`
// in its place, or leaves the key without a record. The answer is the aside key, or no value
// when the record was readable or gone by then: nothing is changed then.
Result<std::optional<QString>> setAside(SQLiteStore& store, const QString& key,
                                        const std::function<bool(const QByteArray&)>& unreadable,
                                        const std::optional<QByteArray>& replacement = std::nullopt);

// The same for a record of a type with `static Result<T> fromJson(const QJsonValue&)`.
template <class T>
Result<std::optional<QString>> setAsideUnless(SQLiteStore& store, const QString& key,
                                              const std::optional<QByteArray>& replacement = std::nullopt)
{
    return setAside(store, key, [](const QByteArray& bytes) { return !decodeRecord<T>(bytes).ok(); }, replacement);
}

} // namespace DamagedRecord

} // namespace dozi
