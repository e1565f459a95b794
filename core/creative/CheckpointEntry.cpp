/*
 * Turns checkpoint entries into JSON records and back, and derives the shown path and the exact
 * bytes from one relative path. setPath keeps the bytes only where they are not valid UTF-8, and
 * fromJson accepts stored bytes under that same rule, so an item has one form.
 */
#include "creative/CheckpointEntry.h"

#include "common/FileUrl.h"
#include "common/JsonRecord.h"

namespace dozi {

Date CheckpointEntry::modificationDate(long long seconds, long nanoseconds)
{
    return Date::fromUnixTimespec(seconds, nanoseconds);
}

void CheckpointEntry::setPath(const QByteArray& bytes)
{
    path = displayPath(bytes);
    rawPath = isValidUtf8(bytes) ? QByteArray() : bytes;
}

QJsonObject CheckpointEntry::toJson() const
{
    JsonWriter w;
    w.put("path", path);
    // Percent-encoded because JSON text can't carry bytes that are not UTF-8.
    if (!rawPath.isEmpty())
        w.put("pathBytes", QString::fromLatin1(rawPath.toPercentEncoding()));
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
    if (const std::optional<QString> raw = r.optionalString("pathBytes"); raw && r.ok()) {
        const QByteArray bytes = QByteArray::fromPercentEncoding(raw->toLatin1());
        // The bytes 61 FF pass only beside the path "a%FF". Valid UTF-8 is refused here, since
        // `path` alone carries it and one item could otherwise be written in two ways.
        if (bytes.isEmpty() || isValidUtf8(bytes) || displayPath(bytes) != entry.path)
            r.fail(QStringLiteral("pathBytes"), QStringLiteral("does not match the path"));
        entry.rawPath = bytes;
    }
    if (!r.ok())
        return r.error();
    return entry;
}

} // namespace dozi
