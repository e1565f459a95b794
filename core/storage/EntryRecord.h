#pragma once

#include "storage/RecordEntries.h"
#include "storage/SQLiteStore.h"

#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace dozi {

// What a read of an entry record found: the entries this version reads, in stored order
// (named for a map), and whether any entry was left aside because it could not be read.
template <class T>
struct ReadEntries {
    std::vector<std::pair<QString, T>> entries;
    bool someUnreadable = false;
    bool present = false;  // whether the record exists
};

// One record of the store that holds many entries (a JSON object or array), read and
// changed entry by entry. Entries that cannot be read are never dropped: every change is
// made to the record as stored at that moment, inside one store transaction, and written
// back with the unreadable entries exactly as they were. A record that cannot be read at
// all is never written over: reads and changes fail with the reader's error.
template <class T>
class EntryRecord {
public:
    using Entries = std::vector<std::pair<QString, T>>;
    using Decode = std::function<std::optional<T>(const QJsonValue&)>;
    // The entry's JSON text.
    using Encode = std::function<QByteArray(const T&)>;
    using Change = std::function<void(Entries&)>;

    EntryRecord(QString key, RecordEntries::Shape shape, Decode decode, Encode encode)
        : key_(std::move(key)), shape_(shape), decode_(std::move(decode)), encode_(std::move(encode))
    {
    }

    const QString& key() const { return key_; }

    // No record gives no entries.
    Result<ReadEntries<T>> load(SQLiteStore& store) const
    {
        Result<std::optional<QByteArray>> bytes = store.loadBytes(key_);
        if (!bytes.ok())
            return bytes.error();
        return readBytes(*bytes);
    }

    // Applies `change` to the entries as stored now and saves them, in one transaction.
    // Returns the entries as saved.
    Result<ReadEntries<T>> update(SQLiteStore& store, const Change& change) const
    {
        ReadEntries<T> result;
        Result<std::optional<QByteArray>> saved = store.update(
            key_, [&](const std::optional<QByteArray>& current) -> Result<std::optional<QByteArray>> {
                Result<RecordEntries> record = current ? RecordEntries::read(*current, shape_) : RecordEntries(shape_);
                if (!record.ok())
                    return record.error().inRecord(key_);
                result.entries = record->template decode<T>(decode_);
                result.someUnreadable = !record->unreadable().empty();
                result.present = true;
                change(result.entries);
                std::vector<std::pair<QString, QByteArray>> written;
                written.reserve(result.entries.size());
                for (const auto& [name, value] : result.entries)
                    written.emplace_back(name, encode_(value));
                return std::optional<QByteArray>(record->write(written));
            });
        if (!saved.ok())
            return saved.error();
        return result;
    }

private:
    Result<ReadEntries<T>> readBytes(const std::optional<QByteArray>& bytes) const
    {
        ReadEntries<T> result;
        if (!bytes)
            return result;
        result.present = true;
        Result<RecordEntries> record = RecordEntries::read(*bytes, shape_);
        if (!record.ok())
            return record.error().inRecord(key_);
        result.entries = record->template decode<T>(decode_);
        result.someUnreadable = !record->unreadable().empty();
        return result;
    }

    QString key_;
    RecordEntries::Shape shape_;
    Decode decode_;
    Encode encode_;
};

} // namespace dozi
