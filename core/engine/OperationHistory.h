#pragma once

#include "common/Error.h"
#include "operations/OperationReceipt.h"

#include <QString>

#include <vector>

namespace dozi {

// A receipt record that cannot be read: its key and why (the error names the record).
struct DamagedReceipt {
    QString key;
    Error error;

    bool operator==(const DamagedReceipt&) const = default;
};

// The journal as it can be read: every readable receipt, newest first, and the records that
// cannot be read, in key order. One damaged record hides no other receipt.
struct OperationHistory {
    OperationHistory() = default;
    // A history without damaged records.
    OperationHistory(std::vector<OperationReceipt> readable) : receipts(std::move(readable)) {}

    std::vector<OperationReceipt> receipts;
    std::vector<DamagedReceipt> damaged;
};

} // namespace dozi
