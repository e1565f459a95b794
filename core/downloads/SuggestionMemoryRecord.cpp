/*
 * Converts a learned choice to JSON and back, and hashes it. Unlike the preferences, its keys are
 * read without asking whether they exist, since a record has no usable defaults.
 */
#include "downloads/SuggestionMemoryRecord.h"

#include "common/JsonRecord.h"

#include <QHashFunctions>

namespace dozi {

QJsonObject SuggestionMemoryRecord::toJson() const
{
    JsonWriter writer;
    writer.put(QStringLiteral("id"), id);
    writer.put(QStringLiteral("source"), source);
    writer.put(QStringLiteral("destination"), destination);
    writer.put(QStringLiteral("createdAt"), createdAt);
    writer.keep(unknownFields);
    return writer.object();
}

Result<SuggestionMemoryRecord> SuggestionMemoryRecord::fromJson(const QJsonValue& value)
{
    JsonReader reader(value);
    SuggestionMemoryRecord record;
    record.id = reader.uuid(QStringLiteral("id"));
    record.source = reader.url(QStringLiteral("source"));
    record.destination = reader.url(QStringLiteral("destination"));
    record.createdAt = reader.date(QStringLiteral("createdAt"));
    // One check after the four reads; a failure in any of them rejects the whole record.
    if (!reader.ok())
        return reader.error();
    record.unknownFields = reader.unknownFields();
    return record;
}

// Covers the same four fields as operator== and leaves out unknownFields, so records that compare
// equal also hash alike.
size_t qHash(const SuggestionMemoryRecord& record, size_t start) noexcept
{
    return qHashMulti(start, record.id, record.source, record.destination, record.createdAt.sinceReference);
}

} // namespace dozi
