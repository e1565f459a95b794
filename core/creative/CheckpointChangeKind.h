#pragma once

#include "common/JsonRecord.h"

#include <QString>

#include <array>
#include <optional>

namespace dozi {

// The outcome of comparing one path; the raw values are the case names.
enum class CheckpointChangeKind { added, removed, modified, unverified };

template <>
struct EnumNames<CheckpointChangeKind> {
    static constexpr std::array<const char*, 4> names{"added", "removed", "modified", "unverified"};
};

QString rawValue(CheckpointChangeKind kind);
// No kind for any other text.
std::optional<CheckpointChangeKind> checkpointChangeKind(const QString& rawValue);

} // namespace dozi
