/*
 * Converts kinds to and from text through the shared enum helpers, with EnumNames as the source of
 * the names.
 */
#include "creative/CheckpointChangeKind.h"

namespace dozi {

QString rawValue(CheckpointChangeKind kind) { return caseName(kind); }

std::optional<CheckpointChangeKind> checkpointChangeKind(const QString& rawValue)
{
    return caseFromName<CheckpointChangeKind>(rawValue);
}

} // namespace dozi
