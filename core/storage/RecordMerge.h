#pragma once

#include "common/JsonRecord.h"
#include "storage/SQLiteStore.h"

#include <QString>

#include <optional>

namespace dozi {

// Saves `value` under `key` onto the record as stored at that moment, in one store
// transaction: the fields a later version stored there (the stored value's `unknownFields`)
// are kept beside the new value. A stored record this version cannot read is replaced, as
// a plain save would.
template <class T>
Status saveMerged(SQLiteStore& store, const T& value, const QString& key)
{
    Result<std::optional<QByteArray>> saved =
        store.update(key, [&](const std::optional<QByteArray>& current) -> Result<std::optional<QByteArray>> {
            std::optional<T> merged;
            if (current) {
                Result<T> stored = decodeRecord<T>(*current);
                if (stored.ok()) {
                    merged.emplace(std::move(stored).value());
                    replaceKeepingUnknown(*merged, value);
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
