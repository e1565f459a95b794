/*
 * Converts plans and their items to JSON and back, and answers the questions review asks of a
 * plan. Reading fills a whole object first and checks the reader once at the end, so one bad field
 * refuses the object. Skipping works on a copy and leaves the original plan as it was.
 */
#include "operations/FileOperationPlan.h"

namespace dozi {

QJsonObject FileOperationItem::toJson() const
{
    JsonWriter w;
    w.put("id", id);
    w.put("source", std::optional<QUrl>(source));
    w.put("destination", std::optional<QUrl>(destination));
    // From here on a field is written only when it has a value; its absence in the record is what
    // says there is none.
    if (fingerprint)
        w.put("fingerprint", *fingerprint);
    if (destinationParentIdentity)
        w.put("destinationParentIdentity", *destinationParentIdentity);
    if (skipReason)
        w.put("skipReason", *skipReason);
    if (originalTags)
        w.put("originalTags", *originalTags);
    return w.object();
}

Result<FileOperationItem> FileOperationItem::fromJson(const QJsonValue& value)
{
    JsonReader r(value);
    FileOperationItem item;
    item.id = r.uuid("id");
    item.source = r.optionalUrl("source");
    item.destination = r.optionalUrl("destination");
    item.fingerprint = r.optionalRecord<FileFingerprint>("fingerprint");
    item.destinationParentIdentity = r.optionalString("destinationParentIdentity");
    item.skipReason = r.optionalString("skipReason");
    item.originalTags = r.optionalStringList("originalTags");
    if (!r.ok())
        return r.error();
    return item;
}

bool FileOperationPlan::requiresReview() const
{
    // Skipped items still count, since they stay in the list: a rename of two items with one
    // skipped still answers true.
    if (kind == OperationKind::rename && items.size() >= 2)
        return true;
    return !warnings.isEmpty();
}

FileOperationPlan FileOperationPlan::skipping(const QSet<QUuid>& ids) const
{
    // Marked items keep their place and the warnings stay, so requiresReview answers the same for
    // the new plan. Ids that match no item have no effect, and an earlier skip reason of a chosen
    // item is replaced.
    FileOperationPlan plan = *this;
    for (FileOperationItem& item : plan.items)
        if (ids.contains(item.id))
            item.skipReason = QStringLiteral("Skipped in review.");
    return plan;
}

QJsonObject FileOperationPlan::toJson() const
{
    JsonWriter w;
    w.put("id", id);
    w.put("kind", kind);
    w.put("items", items);
    w.put("createdAt", createdAt);
    w.put("warnings", warnings);
    w.put("tags", tags);
    w.put("collision", collision);
    return w.object();
}

Result<FileOperationPlan> FileOperationPlan::fromJson(const QJsonValue& value)
{
    JsonReader r(value);
    FileOperationPlan plan;
    plan.id = r.uuid("id");
    plan.kind = r.enumeration<OperationKind>("kind");
    plan.items = r.recordList<FileOperationItem>("items");
    plan.createdAt = r.date("createdAt");
    plan.warnings = r.stringList("warnings");
    plan.tags = r.stringList("tags");
    plan.collision = r.enumeration<CollisionPolicy>("collision");
    // Covers the item list too: the plan is returned only when everything above was read without
    // an error.
    if (!r.ok())
        return r.error();
    return plan;
}

} // namespace dozi
