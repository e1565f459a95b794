#pragma once

#include "common/Date.h"
#include "common/Result.h"
#include "creative/CheckpointEntry.h"
#include "creative/CheckpointLimits.h"
#include "creative/CheckpointOmission.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <vector>

namespace dozi {

// What one folder held at one moment, as a capture walk saw it; stored as one record under
// recordKey(id).
struct FolderCheckpoint {
    QUuid id;
    qint64 schemaVersion = 1;
    QString name;
    QUrl root;
    Date createdAt;
    std::vector<CheckpointEntry> entries;        // ascending path order, no path twice
    std::vector<CheckpointOmission> omissions;   // in the order the walk met them
    qint64 hashedBytes = 0;
    CheckpointLimits limits;

    bool hasPartialCoverage() const { return !omissions.empty(); }

    static QString recordPrefix() { return QStringLiteral("creative.checkpoints.v1/"); }
    // The prefix followed by the upper-case UUID: 60 characters.
    static QString recordKey(const QUuid& id);

    QJsonObject toJson() const;
    // A record whose entries repeat a path is unreadable.
    static Result<FolderCheckpoint> fromJson(const QJsonValue& value);

    bool operator==(const FolderCheckpoint&) const = default;
};

} // namespace dozi
