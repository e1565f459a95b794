#pragma once

#include "common/JsonRecord.h"
#include "operations/FileFingerprint.h"
#include "operations/OperationEnums.h"
#include "operations/PackedUrl.h"
#include "operations/SharedOptional.h"

#include <QSet>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <optional>
#include <vector>

namespace dozi {

// One planned item.
struct FileOperationItem {
    QUuid id;
    PackedUrl source;                                // absent for a new folder
    PackedUrl destination;                           // absent for trash and tags
    SharedOptional<FileFingerprint> fingerprint;     // the source's, taken at planning
    SharedOptional<QString> destinationParentIdentity;
    SharedOptional<QString> skipReason;              // present means skipped
    SharedOptional<QStringList> originalTags;        // tags plans only

    bool operator==(const FileOperationItem&) const = default;

    QJsonObject toJson() const;
    static Result<FileOperationItem> fromJson(const QJsonValue& value);
};

// A validated request: what review shows and what the engine runs. Lives in memory only.
struct FileOperationPlan {
    QUuid id;
    OperationKind kind = OperationKind::copy;
    std::vector<FileOperationItem> items;
    Date createdAt;
    QStringList warnings;
    QStringList tags;
    CollisionPolicy collision = CollisionPolicy::keepBoth;

    // A rename of two or more items, or any plan with warnings.
    bool requiresReview() const;

    // The same plan with the given items marked "Skipped in review.".
    FileOperationPlan skipping(const QSet<QUuid>& ids) const;

    bool operator==(const FileOperationPlan&) const = default;

    QJsonObject toJson() const;
    static Result<FileOperationPlan> fromJson(const QJsonValue& value);
};

} // namespace dozi
