#pragma once

#include "common/JsonRecord.h"
#include "storage/SQLiteStore.h"

#include <QString>

#include <optional>

namespace dozi {

// Saves `value` under `key` onto the record as stored at that moment, in one store
// transaction: the fields a later version stored there (the stored value's `unknownFields`)
// are kept beside the new value. A stored record this version cannot read is replaced, as
// a plain save would, or with `Unreadable::keep` left as it is and nothing saved (the
// reading's error is the answer): for records the app writes on its own, where no user's
// change is lost by skipping.
enum class Unreadable { replace, keep };

template <class T>
Status saveMerged(SQLiteStore& store, const T& value, const QString& key, Unreadable unreadable = Unreadable::replace)
{
    Result<std::optional<QByteArray>> saved =
        store.update(key, [&](const std::optional<QByteArray>& current) -> Result<std::optional<QByteArray>> {
            std::optional<T> merged;
            if (current) {
                Result<T> stored = decodeRecord<T>(*current);
                if (stored.ok()) {
                    merged.emplace(std::move(stored).value());
                    replaceKeepingUnknown(*merged, value);
                } else if (unreadable == Unreadable::keep) {
                    return stored.error();
                }
            }
            Result<QByteArray> json = SQLiteStore::writeJson(merged ? merged->toJson() : value.toJson());
            if (!json.ok())
                return json.error();
            return std::optional<QByteArray>(*json);
        });
    if (!saved.ok())
        return saved.error();
    return {};
}

} // namespace dozi
