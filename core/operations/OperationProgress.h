#pragma once

#include "operations/OperationEnums.h"
#include "operations/OperationItemList.h"

#include <array>
#include <cstddef>
#include <optional>

namespace dozi {

struct OperationReceipt;

// How far the items of one receipt have come: how many are in each status, and the first
// one still pending. The status line and Activity read these in place of the items, so
// following an operation costs the same at its thousandth item as at its first.
struct OperationProgress {
    static constexpr size_t statusCount = EnumNames<OperationItemStatus>::names.size();

    std::array<size_t, statusCount> counts{};
    size_t total = 0;
    std::optional<size_t> firstPending;

    size_t count(OperationItemStatus status) const { return counts[size_t(status)]; }
    // Items whose status is anything but pending.
    size_t processed() const { return total - count(OperationItemStatus::pending); }

    // Reads every item.
    static OperationProgress of(const OperationReceipt& receipt);
    static OperationProgress of(const OperationItemList& items);
    // The progress of `now`, a later version of `before` (whose progress this is): only the
    // chunks the two no longer share are read, and the first pending item is looked for from
    // where it was.
    OperationProgress advanced(const OperationItemList& before, const OperationItemList& now) const;

    bool operator==(const OperationProgress&) const = default;
};

} // namespace dozi
