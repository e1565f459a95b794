/*
 * Builds the pending result of a planned item, turns results and receipts into JSON and back, and
 * answers from a receipt's items whether it can be undone and how many succeeded. A receipt writes
 * and reads its list through the item's own conversions, and both levels carry the fields they do
 * not know from reading to writing. Reading gives either a complete record or the reader's error.
 */
#include "operations/OperationReceipt.h"

#include <algorithm>

namespace dozi {

OperationItemResult OperationItemResult::pendingFor(const FileOperationItem& item)
{
    // What is not set here keeps its default, so the status is pending and there is no error,
    // `after` or recovery place.
    OperationItemResult result;
    result.id = item.id;
    result.source = item.source;
    result.destination = item.destination;
    result.before = item.fingerprint;
    result.originalTags = item.originalTags;
    return result;
}

QJsonObject OperationItemResult::toJson() const
{
    JsonWriter w;
    w.put("id", id);
    w.put("source", std::optional<QUrl>(source));
    w.put("destination", std::optional<QUrl>(destination));
    w.put("status", status);
    // An absent error, fingerprint or tag list gets no `put` at all, whereas the URLs are handed
    // over as optionals even when null.
    if (error)
        w.put("error", *error);
    if (before)
        w.put("before", *before);
    if (after)
        w.put("after", *after);
    if (originalTags)
        w.put("originalTags", *originalTags);
    w.put("recoveryURL", std::optional<QUrl>(recoveryURL));
    w.put("stagingURL", std::optional<QUrl>(stagingURL));
    w.keep(unknownFields);
    return w.object();
}

Result<OperationItemResult> OperationItemResult::fromJson(const QJsonValue& value)
{
    JsonReader r(value);
    OperationItemResult result;
    result.id = r.uuid("id");
    result.source = r.optionalUrl("source");
    result.destination = r.optionalUrl("destination");
    result.status = r.enumeration<OperationItemStatus>("status");
    result.error = r.optionalString("error");
    result.before = r.optionalRecord<FileFingerprint>("before");
    result.after = r.optionalRecord<FileFingerprint>("after");
    result.originalTags = r.optionalStringList("originalTags");
    result.recoveryURL = r.optionalUrl("recoveryURL");
    result.stagingURL = r.optionalUrl("stagingURL");
    // One check covers all the reads above, so a result with some fields missing or malformed is
    // not returned.
    if (!r.ok())
        return r.error();
    result.unknownFields = r.unknownFields();
    // Both fingerprints must be present: `after` is edited in place to share its texts with
    // `before`, which a freshly parsed pair does not do by itself.
    if (result.after && result.before)
        result.after.edit().shareTextsWith(*result.before);
    return result;
}

// Looks into both fingerprints too, since their unknown fields are kept apart from the item's own.
bool OperationItemResult::hasUnknownFields() const
{
    return !unknownFields.isEmpty() || (before && !before->unknownFields.isEmpty())
        || (after && !after->unknownFields.isEmpty());
}

bool OperationReceipt::canUndo() const
{
    // Failed and cancelled receipts go on to the item check because part of their work may be
    // done: a cancelled one with one item succeeded out of three gives true. A completed one
    // without items gives false, as `any_of` does on an empty range.
    switch (status) {
    case OperationStatus::queued:
    case OperationStatus::running:
    case OperationStatus::interrupted:
    case OperationStatus::undone:
        return false;
    case OperationStatus::completed:
    case OperationStatus::partial:
    case OperationStatus::failed:
    case OperationStatus::cancelled:
        break;
    }
    return std::any_of(items.begin(), items.end(), [](const OperationItemResult& item) {
        return item.status == OperationItemStatus::succeeded ||
               item.status == OperationItemStatus::copiedOriginalRetained;
    });
}

int OperationReceipt::succeededCount() const
{
    return static_cast<int>(std::count_if(items.begin(), items.end(), [](const OperationItemResult& item) {
        return item.status == OperationItemStatus::succeeded;
    }));
}

QString OperationReceipt::key(const QUuid& id) { return QStringLiteral("operations/") + uuidText(id); }

QJsonObject OperationReceipt::toJson() const
{
    JsonWriter w;
    w.put("id", id);
    w.put("kind", kind);
    w.put("status", status);
    QJsonArray list;
    // Items are written in list order, which is the order a reader gets them back in.
    for (const OperationItemResult& item : items)
        list.append(item.toJson());
    w.put("items", QJsonValue(list));
    w.put("startedAt", startedAt);
    w.put("completedAt", completedAt);
    w.put("message", message);
    w.keep(unknownFields);
    return w.object();
}

Result<OperationReceipt> OperationReceipt::fromJson(const QJsonValue& value)
{
    JsonReader r(value);
    OperationReceipt receipt;
    receipt.id = r.uuid("id");
    receipt.kind = r.enumeration<OperationKind>("kind");
    receipt.status = r.enumeration<OperationStatus>("status");
    receipt.items = r.recordList<OperationItemResult>("items");
    receipt.startedAt = r.date("startedAt");
    receipt.completedAt = r.optionalDate("completedAt");
    receipt.message = r.optionalString("message");
    if (!r.ok())
        return r.error();
    receipt.unknownFields = r.unknownFields();
    return receipt;
}

} // namespace dozi
