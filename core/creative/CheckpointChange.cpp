/*
 * Holds the fixed sentences that explain comparison outcomes, apart from the code that picks one.
 */
#include "creative/CheckpointChange.h"

namespace dozi {

// For a path found only now that an omission of the earlier scan covers, so it can't be called
// added.
QString CheckpointChange::outsideEarlierCoverageText()
{
    return QStringLiteral("This path was outside the earlier checkpoint’s coverage.");
}

QString CheckpointChange::addedText() { return QStringLiteral("Present now; absent from the earlier covered folder."); }

// The mirror case: gone now, but covered by an omission of the current scan.
QString CheckpointChange::notCheckedNowText()
{
    return QStringLiteral("This path could not be checked now; removal is unverified.");
}

QString CheckpointChange::removedText()
{
    return QStringLiteral("Previously present; absent from the currently covered folder.");
}

QString CheckpointChange::fileFolderText() { return QStringLiteral("The item changed between a file and a folder."); }

QString CheckpointChange::digestDiffersText()
{
    return QStringLiteral("SHA-256 content differs.");
}

// Used when a digest is absent on at least one side and size or time differ.
QString CheckpointChange::metadataChangedText()
{
    return QStringLiteral("Size or modification date changed; complete content hashes were unavailable.");
}

// Used when size and time agree but a digest is absent on at least one side.
QString CheckpointChange::notFullyHashedText()
{
    return QStringLiteral("Content was not fully hashed in both scans. Equal metadata does not prove equal contents.");
}

} // namespace dozi
