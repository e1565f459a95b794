#pragma once

#include "engine/ReceiptUpdate.h"
#include "operations/OperationProgress.h"
#include "operations/OperationReceipt.h"

#include <QHash>
#include <QSet>
#include <QUuid>

#include <deque>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

namespace dozi {

// A window's operation history: receipts newest first, one per id, merged from the engine's
// stream and from history reads so that the later-arrived copy of a receipt wins. A streamed
// receipt costs the same whatever the history's length and however many of its items are
// done: receipts are held as the engine shared them (a place number that front insertions
// never shift finds one by id), the queued and running ids are kept apart, and the progress a
// streamed write brings is kept beside its receipt, so nothing counts the items again.
class ReceiptLedger {
public:
    struct Change {
        enum class Kind { insertedAtFront, replaced, reordered };
        Kind kind = Kind::reordered;
        int row = 0; // for replaced
    };

    // The receipts in order, read as receipts; each is shared, never copied.
    class Receipts {
    public:
        using Shared = std::shared_ptr<const OperationReceipt>;
        class const_iterator {
        public:
            using iterator_category = std::random_access_iterator_tag;
            using value_type = OperationReceipt;
            using difference_type = std::ptrdiff_t;
            using pointer = const OperationReceipt*;
            using reference = const OperationReceipt&;

            const_iterator() = default;
            explicit const_iterator(std::deque<Shared>::const_iterator at) : at_(at) {}
            reference operator*() const { return **at_; }
            pointer operator->() const { return at_->get(); }
            const_iterator& operator++() { ++at_; return *this; }
            const_iterator operator++(int) { const_iterator old = *this; ++at_; return old; }
            const_iterator& operator--() { --at_; return *this; }
            const_iterator& operator+=(difference_type n) { at_ += n; return *this; }
            friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
            friend difference_type operator-(const const_iterator& a, const const_iterator& b) { return a.at_ - b.at_; }
            friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.at_ == b.at_; }
            const Shared& shared() const { return *at_; }

        private:
            std::deque<Shared>::const_iterator at_;
        };

        size_t size() const { return rows_.size(); }
        bool empty() const { return rows_.empty(); }
        const OperationReceipt& operator[](size_t row) const { return *rows_[row]; }
        const OperationReceipt& front() const { return *rows_.front(); }
        const Shared& shared(size_t row) const { return rows_[row]; }
        const_iterator begin() const { return const_iterator(rows_.begin()); }
        const_iterator end() const { return const_iterator(rows_.end()); }

    private:
        friend class ReceiptLedger;
        std::deque<Shared> rows_;
    };

    const Receipts& receipts() const { return receipts_; }
    quint64 receiptRevision() const { return receiptRevision_; }
    const QHash<QUuid, quint64>& streamedReceiptVersions() const { return streamedVersions_; }

    // One streamed receipt: raises the revision (wrapping), notes it for the id, then
    // replaces the receipt in place or inserts it at the front, without sorting; its progress
    // is kept with it. The receipt it replaces is handed to `replaced` when given, for the
    // caller to let go of where its items' release costs nothing (a receipt of many items).
    Change mergeStreamed(const ReceiptUpdate& update, Receipts::Shared* replaced = nullptr);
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
    std::optional<size_t> rowOf(const QUuid& id) const;
    // How far a receipt has come. For the copy the ledger holds: what its last streamed write
    // brought, or counted once from its items (a copy read from the history) and kept while that
    // copy is held. Any other copy is counted.
    OperationProgress progress(const OperationReceipt& receipt) const;

private:
    void track(const OperationReceipt& receipt);
    void rebuildIndex();
    // Whether `read` is the very write `held` is, once the receipt has ended: an ended receipt is
    // written again only with a new status or end time (an undo).
    static bool sameEndedWrite(const OperationReceipt& held, const OperationReceipt& read);

    Receipts receipts_;
    // Place numbers: row = place - frontPlace_. A front insertion takes frontPlace_ - 1.
    QHash<QUuid, qint64> places_;
    qint64 frontPlace_ = 0;
    QSet<QUuid> running_;
    QSet<QUuid> queued_;
    quint64 receiptRevision_ = 0;
    QHash<QUuid, quint64> streamedVersions_;
    // By receipt id, for the very copy held (a new copy drops what was known of the old one).
    mutable QHash<QUuid, OperationProgress> progress_;
};

} // namespace dozi
