/*
 * Converts an excluded item and its reason to JSON and back, and hashes the pair; no unknown
 * fields are carried over.
 */
#include "downloads/TidyExclusion.h"

#include "common/JsonRecord.h"

#include <QHashFunctions>

namespace dozi {

QJsonObject TidyExclusion::toJson() const
{
    JsonWriter writer;
    writer.put(QStringLiteral("source"), source);
    writer.put(QStringLiteral("reason"), reason);
    return writer.object();
}

Result<TidyExclusion> TidyExclusion::fromJson(const QJsonValue& value)
{
    JsonReader reader(value);
    TidyExclusion exclusion{reader.url(QStringLiteral("source")), reader.string(QStringLiteral("reason"))};
    // Checked after both reads, so a failure in either returns the error instead of a partly
    // filled exclusion.
    if (!reader.ok())
        return reader.error();
    return exclusion;
}

size_t qHash(const TidyExclusion& exclusion, size_t start) noexcept
{
    return qHashMulti(start, exclusion.source, exclusion.reason);
}

} // namespace dozi
