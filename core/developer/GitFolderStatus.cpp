/*
 * Compares two git states, which are equal only when all four fields match.
 */
#include "developer/GitFolderStatus.h"

namespace dozi {

bool GitFolderStatus::operator==(const GitFolderStatus& other) const
{
    return repository == other.repository && branch == other.branch && changedCount == other.changedCount
        && isDetached == other.isDetached;
}

} // namespace dozi
