#pragma once

#include "creative/CheckpointChangeKind.h"

#include <QString>

namespace dozi {

// One path with an outcome of a comparison and the sentence that explains it (in memory only).
struct CheckpointChange {
    QString path;
    CheckpointChangeKind kind = CheckpointChangeKind::unverified;
    QString detail;

    const QString& id() const { return path; }

    // The fixed detail texts, one per outcome.
    static QString outsideEarlierCoverageText();
    static QString addedText();
    static QString notCheckedNowText();
    static QString removedText();
    static QString fileFolderText();
    static QString digestDiffersText();
    static QString metadataChangedText();
    static QString notFullyHashedText();

    bool operator==(const CheckpointChange&) const = default;
};

} // namespace dozi
