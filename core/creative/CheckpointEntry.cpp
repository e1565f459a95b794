#include "creative/CheckpointEntry.h"

#include "common/JsonRecord.h"

namespace dozi {

Date CheckpointEntry::modificationDate(long long seconds, long nanoseconds)
{
    return Date::fromUnixTimespec(seconds, nanoseconds);
}

QJsonObject CheckpointEntry::toJson() const
{
    JsonWriter w;
    w.put("path", path);
    w.put("isDirectory", isDirectory);
    w.put("size", size);
    // A folder has neither a time nor a digest.
    if (!isDirectory) {
        w.put("modifiedAt", modifiedAt);
        w.put("digest", digest);
    }
    return w.object();
}

Result<CheckpointEntry> CheckpointEntry::fromJson(const QJsonValue& value)
{
    JsonReader r(value);
    CheckpointEntry entry;
    entry.path = r.string("path");
    entry.isDirectory = r.boolean("isDirectory");
    entry.size = r.int64("size");
    entry.modifiedAt = r.optionalDate("modifiedAt");
    entry.digest = r.optionalString("digest");
    if (!r.ok())
        return r.error();
    return entry;
}

} // namespace dozi
