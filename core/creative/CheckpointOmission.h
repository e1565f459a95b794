#pragma once

#include "common/Result.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace dozi {

// A path (or "." for the root and the rest of the walk) that a checkpoint walk left out or
// could not check, with the sentence that says why.
struct CheckpointOmission {
    QString path;
    QString reason;

    // The path immediately followed by the reason.
    QString id() const { return path + reason; }

    QJsonObject toJson() const;
    static Result<CheckpointOmission> fromJson(const QJsonValue& value);

    bool operator==(const CheckpointOmission&) const = default;
};

} // namespace dozi
