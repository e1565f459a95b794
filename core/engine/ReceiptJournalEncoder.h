#pragma once

#include "common/Result.h"
#include "operations/OperationReceipt.h"

#include <QByteArray>
#include <QUuid>

#include <list>
#include <mutex>
#include <vector>

namespace dozi {

// The JSON text of operation receipts as the journal stores them. A running operation
// rewrites its whole receipt before and after every item, and between two writes only one
// item changes: the text of each unchanged item is kept from the previous write, so a
// write costs one item's encoding and a copy of the rest instead of encoding every item
// again. The text is the same, byte for byte, as the record store makes of the receipt.
//
// Keeps the items of the few receipts written last. Thread-safe.
class ReceiptJournalEncoder {
public:
    static constexpr size_t receiptsKept = 4;

    Result<QByteArray> encode(const OperationReceipt& receipt);

private:
    struct Item {
        OperationItemResult result;
        QByteArray text;
    };
    struct Entry {
        QUuid id;
        std::vector<Item> items;
    };

    std::mutex mutex_;
    std::list<Entry> entries_;  // most recently written first
};

} // namespace dozi
