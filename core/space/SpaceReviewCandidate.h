#pragma once

#include "model/FileEntry.h"
#include "space/SpaceReviewCategory.h"

#include <QString>

namespace dozi {

// One item a review offers for removal, with the reason shown to the user.
struct SpaceReviewCandidate {
    // The item exactly as its listing returned it.
    FileEntry entry;
    SpaceReviewCategory category;
    QString reason;
    // The entry's size; for a developer-cache item the measured size of its whole tree.
    qint64 logicalBytes = 0;

    const QString& id() const { return entry.id(); }
};

} // namespace dozi
