#pragma once

#include "storage/SQLiteStore.h"

#include <QByteArray>
#include <QString>

#include <optional>

#include <gtest/gtest.h>

namespace dozi::test {

// The value stored under `key` as it is, an empty one included; no value when none is stored.
inline std::optional<QByteArray> storedBytes(SQLiteStore& store, const QString& key)
{
    std::optional<QByteArray> bytes;
    const Status read = store.transact([&](StoreTransaction& transaction) -> Status {
        Result<std::optional<QByteArray>> loaded = transaction.load(key, true);
        if (!loaded.ok())
            return loaded.error();
        bytes = *loaded;
        return {};
    });
    EXPECT_TRUE(read.ok());
    return bytes;
}

} // namespace dozi::test
