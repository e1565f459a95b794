#pragma once

#include "common/JsonRecord.h"
#include "operations/OperationEnums.h"

#include <QUuid>

#include <optional>

namespace dozi {

// The durable record of one hand-off to the desktop under the maintenance lease.
struct SystemOperationReceipt {
    QUuid id;
    QString kind;    // e.g. "emptyTrash"
    QString label;
    SystemOperationStatus status = SystemOperationStatus::pending;
    Date createdAt;
    std::optional<Date> finishedAt;
    std::optional<QString> outcome;
    // Fields of a later version, written back as they were read.
    QJsonObject unknownFields = {};

    SystemOperationReceipt(const QUuid& id, const QString& kind, const QString& label, SystemOperationStatus status,
                           const Date& createdAt, const std::optional<Date>& finishedAt,
                           const std::optional<QString>& outcome);

    // The record store key: "systemOperations/" and the upper-case UUID.
    static QString key(const QUuid& id);

    bool operator==(const SystemOperationReceipt&) const = default;

    QJsonObject toJson() const;
    static Result<SystemOperationReceipt> fromJson(const QJsonValue& value);
};

} // namespace dozi
