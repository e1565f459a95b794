#pragma once

#include "operations/OperationReceipt.h"

#include <QHash>
#include <QSet>
#include <QUuid>

#include <deque>
#include <optional>
#include <vector>

namespace dozi {

// A window's operation history: receipts newest first, one per id, merged from the engine's
// stream and from history reads so that the later-arrived copy of a receipt wins. A streamed
// receipt costs the same whatever the history's length: receipts are indexed by id (a place
// number that front insertions never shift) and the queued and running ids are kept apart.
class ReceiptLedger {
public:
    struct Change {
        enum class Kind { insertedAtFront, replaced, reordered };
        Kind kind = Kind::reordered;
        int row = 0; // for replaced
    };

    const std::deque<OperationReceipt>& receipts() const { return receipts_; }
    quint64 receiptRevision() const { return receiptRevision_; }
    const QHash<QUuid, quint64>& streamedReceiptVersions() const { return streamedVersions_; }

    // One streamed receipt: raises the revision (wrapping), notes it for the id, then
    // replaces the receipt in place or inserts it at the front, without sorting.
    Change mergeStreamed(const OperationReceipt& receipt);
    // Merges a history read that started at `startRevision`: a copy whose id arrived by
    // stream after that start is skipped; the others replace their receipt or are appended;
    // then the list is sorted by start, newest first, stably.
    void applyHistory(quint64 startRevision, const std::vector<OperationReceipt>& history);
    // Forgets every receipt (a history that could not be read leaves none shown).
    void clear();

    // The first running receipt in list order, else the first queued one.
    const OperationReceipt* activeReceipt() const;
    bool hasActiveReceipt() const { return !running_.isEmpty() || !queued_.isEmpty(); }
    const OperationReceipt* find(const QUuid& id) const;

private:
    std::optional<size_t> rowOf(const QUuid& id) const;
    void track(const OperationReceipt& receipt);
    void rebuildIndex();

    std::deque<OperationReceipt> receipts_;
    // Place numbers: row = place - frontPlace_. A front insertion takes frontPlace_ - 1.
    QHash<QUuid, qint64> places_;
    qint64 frontPlace_ = 0;
    QSet<QUuid> running_;
    QSet<QUuid> queued_;
    quint64 receiptRevision_ = 0;
    QHash<QUuid, quint64> streamedVersions_;
};

} // namespace dozi
