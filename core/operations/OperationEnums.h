/*
 * Defines the closed sets that describe file operations and ties each enumerator to its stored
 * text. Each enum has an EnumNames specialization whose array follows the enumerators' order, so
 * an enumerator's number is the index of its name. The hash functions at the end work on the same
 * numbers.
 */
#pragma once

#include "common/JsonRecord.h"

#include <array>
#include <vector>

namespace dozi {

// Closed sets stored by their case names; the enumerators run 0..N-1 in stored order.
enum class OperationKind { copy, move, rename, duplicate, trash, newFolder, alias, tags, compressZIP, extractZIP };
enum class CollisionPolicy { keepBoth, skip, fail };
enum class OperationStatus { queued, running, completed, partial, failed, cancelled, interrupted, undone };
enum class OperationItemStatus { pending, succeeded, skipped, failed, cancelled, copiedOriginalRetained, undone };
enum class SystemOperationStatus { pending, outcomeRecorded, requiresReview };

// Position is the only link between the two lists: newFolder is 5 and names[5] is "newFolder". A
// new case must go in the same place in both, and the array size must grow with it; a size larger
// than the number of texts leaves null pointers at the end.
template <>
struct EnumNames<OperationKind> {
    static constexpr std::array<const char*, 10> names{"copy",  "move",     "rename", "duplicate",   "trash",
                                                       "newFolder", "alias", "tags",   "compressZIP", "extractZIP"};
};

template <>
struct EnumNames<CollisionPolicy> {
    static constexpr std::array<const char*, 3> names{"keepBoth", "skip", "fail"};
};

template <>
struct EnumNames<OperationStatus> {
    static constexpr std::array<const char*, 8> names{"queued",    "running",     "completed", "partial",
                                                      "failed",    "cancelled",   "interrupted", "undone"};
};

// Numbers do not carry over between the status enums: failed is 3 here but 4 in OperationStatus,
// though both are named "failed".
template <>
struct EnumNames<OperationItemStatus> {
    static constexpr std::array<const char*, 7> names{"pending",   "succeeded", "skipped", "failed",
                                                      "cancelled", "copiedOriginalRetained", "undone"};
};

template <>
struct EnumNames<SystemOperationStatus> {
    static constexpr std::array<const char*, 3> names{"pending", "outcomeRecorded", "requiresReview"};
};

// Every operation kind and every collision policy, in their stored order.
std::vector<OperationKind> allOperationKinds();
std::vector<CollisionPolicy> allCollisionPolicies();

// For QSet / QHash keys.
inline size_t qHash(OperationKind v, size_t salt = 0) noexcept { return ::qHash(static_cast<int>(v), salt); }
// The cast and the leading :: pick Qt's hash for int; the overloads declared in this namespace
// would otherwise hide it.
inline size_t qHash(CollisionPolicy v, size_t salt = 0) noexcept { return ::qHash(static_cast<int>(v), salt); }
inline size_t qHash(OperationStatus v, size_t salt = 0) noexcept { return ::qHash(static_cast<int>(v), salt); }
inline size_t qHash(OperationItemStatus v, size_t salt = 0) noexcept { return ::qHash(static_cast<int>(v), salt); }
inline size_t qHash(SystemOperationStatus v, size_t salt = 0) noexcept { return ::qHash(static_cast<int>(v), salt); }

} // namespace dozi
