#pragma once

#include "common/Result.h"

#include <QJsonObject>
#include <QJsonValue>

namespace dozi {

// The budgets of one checkpoint walk. Built values are clamped to usable budgets; values read
// from a record are kept exactly as stored.
struct CheckpointLimits {
    qint64 maximumEntries = 1;
    qint64 maximumFileBytes = 0;
    qint64 maximumTotalBytes = 0;
    double maximumSeconds = 0.01;

    CheckpointLimits() = default;
    CheckpointLimits(qint64 entries, qint64 fileBytes, qint64 totalBytes, double seconds);

    // The four numbers as given, without clamping.
    static CheckpointLimits unclamped(qint64 entries, qint64 fileBytes, qint64 totalBytes, double seconds);

    QJsonObject toJson() const;
    static Result<CheckpointLimits> fromJson(const QJsonValue& value);

    bool operator==(const CheckpointLimits&) const = default;
};

} // namespace dozi
