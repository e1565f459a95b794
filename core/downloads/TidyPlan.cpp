/*
 * Converts a tidy plan to a JSON object and back; both directions must use the same two keys.
 */
#include "downloads/TidyPlan.h"

#include "common/JsonRecord.h"

namespace dozi {

QJsonObject TidyPlan::toJson() const
{
    JsonWriter writer;
    writer.put(QStringLiteral("proposals"), proposals);
    writer.put(QStringLiteral("exclusions"), exclusions);
    return writer.object();
}

Result<TidyPlan> TidyPlan::fromJson(const QJsonValue& value)
{
    JsonReader reader(value);
    TidyPlan plan;
    plan.proposals = reader.recordList<TidyProposal>(QStringLiteral("proposals"));
    plan.exclusions = reader.recordList<TidyExclusion>(QStringLiteral("exclusions"));
    // Checked once, after both lists are read, so a partly filled plan is not returned.
    if (!reader.ok())
        return reader.error();
    return plan;
}

} // namespace dozi
