#include "state/commands/ReceiptLedger.h"

#include <algorithm>

namespace dozi {

std::optional<size_t> ReceiptLedger::rowOf(const QUuid& id) const
{
    const auto place = places_.constFind(id);
    if (place == places_.constEnd())
        return std::nullopt;
    return size_t(*place - frontPlace_);
}

const OperationReceipt* ReceiptLedger::find(const QUuid& id) const
{
    const std::optional<size_t> row = rowOf(id);
    return row ? &receipts_[*row] : nullptr;
}

void ReceiptLedger::track(const OperationReceipt& receipt)
{
    running_.remove(receipt.id);
    queued_.remove(receipt.id);
    if (receipt.status == OperationStatus::running)
        running_.insert(receipt.id);
    else if (receipt.status == OperationStatus::queued)
        queued_.insert(receipt.id);
}

ReceiptLedger::Change ReceiptLedger::mergeStreamed(const OperationReceipt& receipt)
{
    ++receiptRevision_; // unsigned: wraps at the top
    streamedVersions_.insert(receipt.id, receiptRevision_);
    track(receipt);
    if (const std::optional<size_t> row = rowOf(receipt.id)) {
        receipts_[*row] = receipt;
        return Change{Change::Kind::replaced, int(*row)};
    }
    receipts_.push_front(receipt);
    places_.insert(receipt.id, --frontPlace_);
    return Change{Change::Kind::insertedAtFront, 0};
}

void ReceiptLedger::applyHistory(quint64 startRevision, const std::vector<OperationReceipt>& history)
{
    for (const OperationReceipt& receipt : history) {
        const auto streamed = streamedVersions_.constFind(receipt.id);
        if (streamed != streamedVersions_.constEnd() && *streamed > startRevision)
            continue; // the copy that arrived by stream during the read is newer
        if (const std::optional<size_t> row = rowOf(receipt.id)) {
            receipts_[*row] = receipt;
        } else {
            receipts_.push_back(receipt);
            places_.insert(receipt.id, frontPlace_ + qint64(receipts_.size()) - 1);
        }
    }
    std::stable_sort(receipts_.begin(), receipts_.end(), [](const OperationReceipt& a, const OperationReceipt& b) {
        return a.startedAt > b.startedAt;
    });
    rebuildIndex();
}

void ReceiptLedger::clear()
{
    receipts_.clear();
    rebuildIndex();
}

void ReceiptLedger::rebuildIndex()
{
    places_.clear();
    running_.clear();
    queued_.clear();
    frontPlace_ = 0;
    for (size_t row = 0; row < receipts_.size(); ++row) {
        places_.insert(receipts_[row].id, qint64(row));
        track(receipts_[row]);
    }
}

const OperationReceipt* ReceiptLedger::activeReceipt() const
{
    const auto first = [this](const QSet<QUuid>& ids) -> const OperationReceipt* {
        std::optional<size_t> best;
        for (const QUuid& id : ids) {
            const std::optional<size_t> row = rowOf(id);
            if (row && (!best || *row < *best))
                best = row;
        }
        return best ? &receipts_[*best] : nullptr;
    };
    if (const OperationReceipt* running = first(running_))
        return running;
    return first(queued_);
}

} // namespace dozi
