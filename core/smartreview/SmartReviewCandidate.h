#pragma once

#include "model/FileEntry.h"
#include "smartreview/SmartReviewCategory.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace dozi {

// One item offered for removal in one category, with its evidence and where it was found.
struct SmartReviewCandidate {
    FileEntry entry;
    SmartReviewCategory category;
    // What removing it is credited with (0 where the size is not counted).
    qint64 logicalBytes = 0;
    bool sizeIsComplete = false;
    QString reason;
    SmartReviewProof proof = SmartReviewProof::unverified;
    // The scan always sets false: nothing is selected for the user.
    bool defaultSelected = false;
    // Duplicates only: the id of the item's group.
    std::optional<QString> duplicateGroupID;
    // The root walked to find it, that root's identity text as pinned, and the item's path
    // below it.
    QUrl scopeRoot;
    QString scopeIdentity;
    QString relativePath;

    // The category's raw value, ":", the entry's id (colons and all).
    QString id() const { return category.rawValue() + QLatin1Char(':') + entry.id(); }
};

} // namespace dozi
