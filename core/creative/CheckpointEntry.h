#pragma once

#include "common/Date.h"
#include "common/Result.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace dozi {

// One recorded item of a checkpoint: a folder, or a regular file with its size, modification
// time and, when it was hashed completely, its SHA-256 digest (64 lower-case hex digits).
struct CheckpointEntry {
    QString path;  // relative to the root, components joined by "/"
    bool isDirectory = false;
    qint64 size = 0;
    std::optional<Date> modifiedAt;
    std::optional<QString> digest;

    const QString& id() const { return path; }

    // The modification time recorded for a status's seconds and nanoseconds. Records keep the
    // shortest round-trip double, so a stored date equals a fresh reading of the same file.
    static Date modificationDate(long long seconds, long nanoseconds);

    QJsonObject toJson() const;
    static Result<CheckpointEntry> fromJson(const QJsonValue& value);

    bool operator==(const CheckpointEntry&) const = default;
};

} // namespace dozi
