/*
 * Writes a whole checkpoint as one JSON record and reads it back through a reader that is asked
 * for failures after all fields are read. Entries, omissions and limits are nested records with
 * their own readers. Repeated paths are looked for only once the fields have read well, and a
 * failure at either stage returns an error instead of a checkpoint.
 */
#include "creative/FolderCheckpoint.h"

#include "common/JsonRecord.h"

#include <QSet>

namespace dozi {

QString FolderCheckpoint::recordKey(const QUuid& id) { return recordPrefix() + uuidText(id); }

QJsonObject FolderCheckpoint::toJson() const
{
    JsonWriter w;
    w.put("id", id);
    w.put("schemaVersion", schemaVersion);
    w.put("name", name);
    w.put("root", root);
    w.put("createdAt", createdAt);
    w.put("entries", entries);
    w.put("omissions", omissions);
    w.put("hashedBytes", hashedBytes);
    w.put("limits", limits);
    return w.object();
}

Result<FolderCheckpoint> FolderCheckpoint::fromJson(const QJsonValue& value)
{
    JsonReader r(value);
    FolderCheckpoint checkpoint;
    checkpoint.id = r.uuid("id");
    checkpoint.schemaVersion = r.int64("schemaVersion");
    checkpoint.name = r.string("name");
    checkpoint.root = r.url("root");
    checkpoint.createdAt = r.date("createdAt");
    checkpoint.entries = r.recordList<CheckpointEntry>("entries");
    checkpoint.omissions = r.recordList<CheckpointOmission>("omissions");
    checkpoint.hashedBytes = r.int64("hashedBytes");
    std::optional<CheckpointLimits> limits = r.record<CheckpointLimits>("limits");
    if (r.ok()) {
        // Compares path bytes, not the shown text, so two files whose names look alike are both
        // accepted.
        QSet<QByteArray> paths;
        paths.reserve(qsizetype(checkpoint.entries.size()));
        for (const CheckpointEntry& entry : checkpoint.entries) {
            const QByteArray bytes = entry.pathBytes();
            if (paths.contains(bytes)) {
                r.fail(QStringLiteral("entries"), QStringLiteral("holds the path “%1” twice").arg(entry.path));
                break;
            }
            paths.insert(bytes);
        }
    }
    if (!r.ok())
        return r.error();
    // Relies on the r.ok() test above: the optional is dereferenced only after the limits have
    // read well.
    checkpoint.limits = *limits;
    return checkpoint;
}

} // namespace dozi
