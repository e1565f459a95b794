#include "state/commands/ReceiptLedger.h"

#include <algorithm>
#include <utility>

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
    return row ? receipts_.rows_[*row].get() : nullptr;
}

OperationProgress ReceiptLedger::progress(const OperationReceipt& receipt) const
{
    const auto known = progress_.constFind(receipt.id);
    if (known != progress_.constEnd() && find(receipt.id) == &receipt)
        return *known;
    const OperationProgress counted = OperationProgress::of(receipt);
    if (find(receipt.id) == &receipt)
        progress_.insert(receipt.id, counted);
    return counted;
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

ReceiptLedger::Change ReceiptLedger::mergeStreamed(const ReceiptUpdate& update, Receipts::Shared* replaced)
{
    const OperationReceipt& receipt = *update.receipt;
    ++receiptRevision_; // unsigned: wraps at the top
    streamedVersions_.insert(receipt.id, receiptRevision_);
    track(receipt);
    progress_.insert(receipt.id, update.progress);
    if (const std::optional<size_t> row = rowOf(receipt.id)) {
        Receipts::Shared old = std::exchange(receipts_.rows_[*row], update.receipt);
        if (replaced)
            *replaced = std::move(old);
        return Change{Change::Kind::replaced, int(*row)};
    }
    receipts_.rows_.push_front(update.receipt);
    places_.insert(receipt.id, --frontPlace_);
    return Change{Change::Kind::insertedAtFront, 0};
}

bool ReceiptLedger::sameEndedWrite(const OperationReceipt& held, const OperationReceipt& read)
{
    const auto ended = [](OperationStatus status) {
        return status != OperationStatus::queued && status != OperationStatus::running;
    };
    return ended(held.status) && read.status == held.status && read.completedAt == held.completedAt
        && read.items.size() == held.items.size();
}

void ReceiptLedger::applyHistory(quint64 startRevision, const std::vector<OperationReceipt>& history)
{
    for (const OperationReceipt& receipt : history) {
        const auto streamed = streamedVersions_.constFind(receipt.id);
        if (streamed != streamedVersions_.constEnd() && *streamed > startRevision)
            continue; // the copy that arrived by stream during the read is newer
        auto copy = std::make_shared<const OperationReceipt>(receipt);
        if (const std::optional<size_t> row = rowOf(receipt.id)) {
            // The same ended write as the copy held (a history read after the stream's last
            // copy): what was known of its progress still holds, and is not counted again.
            if (!sameEndedWrite(*receipts_.rows_[*row], receipt))
                progress_.remove(receipt.id);
            receipts_.rows_[*row] = std::move(copy);
        } else {
            receipts_.rows_.push_back(std::move(copy));
            places_.insert(receipt.id, frontPlace_ + qint64(receipts_.rows_.size()) - 1);
        }
    }
    std::stable_sort(receipts_.rows_.begin(), receipts_.rows_.end(),
                     [](const Receipts::Shared& a, const Receipts::Shared& b) { return a->startedAt > b->startedAt; });
    rebuildIndex();
}

void ReceiptLedger::clear()
{
    receipts_.rows_.clear();
    progress_.clear();
    rebuildIndex();
}

void ReceiptLedger::rebuildIndex()
{
    places_.clear();
    running_.clear();
    queued_.clear();
    frontPlace_ = 0;
    for (size_t row = 0; row < receipts_.rows_.size(); ++row) {
        places_.insert(receipts_.rows_[row]->id, qint64(row));
        track(*receipts_.rows_[row]);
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
        return best ? receipts_.rows_[*best].get() : nullptr;
    };
    if (const OperationReceipt* running = first(running_))
        return running;
    return first(queued_);
}

} // namespace dozi
