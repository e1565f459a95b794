/*
 * Converts a system operation's record to a JSON object and back, and derives its store key. Both
 * directions handle the same seven fields and carry unknown ones along beside them.
 */
#include "operations/SystemOperationReceipt.h"

namespace dozi {

SystemOperationReceipt::SystemOperationReceipt(const QUuid& id, const QString& kind, const QString& label,
                                               SystemOperationStatus status, const Date& createdAt,
                                               const std::optional<Date>& finishedAt,
                                               const std::optional<QString>& outcome)
    : id(id), kind(kind), label(label), status(status), createdAt(createdAt), finishedAt(finishedAt), outcome(outcome)
{
}

// Built from the id alone, so the key stays the same while status, finish time and outcome change.
QString SystemOperationReceipt::key(const QUuid& id) { return QStringLiteral("systemOperations/") + uuidText(id); }

QJsonObject SystemOperationReceipt::toJson() const
{
    // These names must match those fromJson asks for; renaming one also breaks with records
    // already stored.
    JsonWriter w;
    w.put("id", id);
    w.put("kind", kind);
    w.put("label", label);
    w.put("status", status);
    w.put("createdAt", createdAt);
    w.put("finishedAt", finishedAt);
    w.put("outcome", outcome);
    w.keep(unknownFields);
    return w.object();
}

Result<SystemOperationReceipt> SystemOperationReceipt::fromJson(const QJsonValue& value)
{
    JsonReader r(value);
    const QUuid id = r.uuid("id");
    const QString kind = r.string("kind");
    const QString label = r.string("label");
    const SystemOperationStatus status = r.enumeration<SystemOperationStatus>("status");
    const Date createdAt = r.date("createdAt");
    const std::optional<Date> finishedAt = r.optionalDate("finishedAt");
    const std::optional<QString> outcome = r.optionalString("outcome");
    // One check covers all seven reads above: after a failure no receipt is built from their
    // values.
    if (!r.ok())
        return r.error();
    SystemOperationReceipt receipt(id, kind, label, status, createdAt, finishedAt, outcome);
    // The constructor doesn't take these; without this line, toJson would drop them when the
    // record is rewritten.
    receipt.unknownFields = r.unknownFields();
    return receipt;
}

} // namespace dozi
