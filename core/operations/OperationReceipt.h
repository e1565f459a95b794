#pragma once

#include "common/JsonRecord.h"
#include "operations/FileFingerprint.h"
#include "operations/FileOperationPlan.h"
#include "operations/OperationEnums.h"
#include "operations/OperationItemList.h"
#include "operations/SharedOptional.h"

#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <optional>
#include <vector>

namespace dozi {

// The outcome of one planned item inside a receipt.
struct OperationItemResult {
    QUuid id;
    PackedUrl source;
    PackedUrl destination;
    OperationItemStatus status = OperationItemStatus::pending;
    SharedOptional<QString> error;
    SharedOptional<FileFingerprint> before;  // shares the planned item's fingerprint
    SharedOptional<FileFingerprint> after;
    SharedOptional<QStringList> originalTags;
    PackedUrl recoveryURL;
    PackedUrl stagingURL;
    // Fields of a later version, written back as they were read.
    QJsonObject unknownFields = {};

    // A pending result carrying the planned item's id, source, destination, fingerprint
    // (as `before`) and tags, and nothing else.
    static OperationItemResult pendingFor(const FileOperationItem& item);

    bool operator==(const OperationItemResult&) const = default;

    // Whether it or a fingerprint it holds carries fields of a later version.
    bool hasUnknownFields() const;

    QJsonObject toJson() const;
    static Result<OperationItemResult> fromJson(const QJsonValue& value);
};

// The durable journal record of one admitted operation.
struct OperationReceipt {
    QUuid id;
    OperationKind kind = OperationKind::copy;
    OperationStatus status = OperationStatus::queued;
    OperationItemList items;
    Date startedAt;
    std::optional<Date> completedAt;
    std::optional<QString> message;
    // Fields of a later version, written back as they were read.
    QJsonObject unknownFields = {};

    // Ended (not queued, running, interrupted or undone) with at least one item that
    // succeeded or left a verified copy.
    bool canUndo() const;
    // Items whose status is succeeded; copiedOriginalRetained is not counted.
    int succeededCount() const;

    // The record store key: "operations/" and the upper-case UUID.
    static QString key(const QUuid& id);

    bool operator==(const OperationReceipt&) const = default;

    QJsonObject toJson() const;
    static Result<OperationReceipt> fromJson(const QJsonValue& value);
};

} // namespace dozi
