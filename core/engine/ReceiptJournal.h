#pragma once

#include "common/Result.h"
#include "operations/OperationReceipt.h"
#include "storage/SQLiteStore.h"

#include <QString>
#include <QUuid>

#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace dozi {

// Operation receipts in the record store. Each receipt has one record under
// "operations/" with its own fields and the number of its items; each item has a record
// of its own under "operationItems/<receipt id>/<index>". A write saves, in one
// transaction, only the records that differ from that receipt's previous write (or from
// what was last read of it), so it costs what changed, whatever the number of items.
//
// A receipt record that still holds its items (the layout of earlier versions) reads as
// before; its next write moves it to the layout above.
//
// Thread-safe; writes run one at a time, so each compares with the state before it.
class ReceiptJournal {
public:
    static inline const QString receiptPrefix = QStringLiteral("operations/");
    static inline const QString itemPrefix = QStringLiteral("operationItems/");
    static constexpr size_t receiptsKept = 8;

    explicit ReceiptJournal(std::shared_ptr<SQLiteStore> store);

    static QString receiptKey(const QUuid& id);
    static QString itemsKey(const QUuid& id);  // the prefix of one receipt's item records
    static QString itemKey(const QUuid& id, size_t index);

    // Saves one version of a receipt.
    Status write(const std::shared_ptr<const OperationReceipt>& receipt,
                 SQLiteStore::Flush flush = SQLiteStore::Flush::atCommit);

    // How a read hands the items over: as their stored texts, a chunk decoded when one of its
    // items is first read (for a reader that reads few or passes them on), or decoded already
    // with no text kept beside them (for one about to read them all: an undo), which a
    // receipt of 200,000 items otherwise holds twice for a while.
    enum class ItemForm { stored, decoded };

    // The receipt stored under `key`, whose UUID is `id`; nothing when there is no record.
    // A record holding another id, or items that do not match it, is an error.
    Result<std::optional<OperationReceipt>> read(const QString& key, const QUuid& id,
                                                 ItemForm form = ItemForm::stored);
    // The same, with a record that cannot be read apart from a store that cannot be read:
    // the first is the inner error, the second the outer one.
    Result<std::optional<Result<OperationReceipt>>> readRecord(const QString& key, const QUuid& id,
                                                               ItemForm form = ItemForm::stored);

    // A receipt record under `key` that cannot be read is set aside with its item records,
    // bytes unchanged (SQLiteStore::setAside), so that the journal reads and writes every
    // other receipt as before. The prefix it now lies under; nothing when it reads after all
    // or is gone.
    Result<std::optional<QString>> setAside(const QString& key);

    // Every record under "operations/" and its items, read in one transaction and decoded
    // in key order: what `read` gives for each key, or its error.
    struct Listed {
        QString key;
        QUuid id;  // null when the key's tail is not a UUID (nothing is decoded then)
        Result<OperationReceipt> receipt;
    };
    Result<std::vector<Listed>> readAll();

    // A receipt record read without its item records: what `read` gives up to its items.
    struct Head {
        QString key;
        QUuid id;  // null when the key's tail is not a UUID (nothing is decoded then)
        Result<OperationReceipt> receipt;  // its own fields; its items too when `complete`
        size_t itemRecords = 0;  // how many item records it has when not `complete`
        bool complete = false;  // a record that holds its items (the earlier layout)
    };
    // Every record under "operations/" in key order, in one read; no item record is read.
    Result<std::deque<Head>> readHeads();
    // The items of receipts whose records name `count` of them each, in one read, with the
    // checks and errors of `read`: a failure of the read, or each receipt's items or error.
    // Neither this nor readHeads remembers what it read.
    struct ItemsWanted {
        QUuid id;
        size_t count = 0;
    };
    // The memory the items of successive reads are kept in. A block is used again once no
    // item list handed out holds it: memory first touched is dear, and a reading that passes
    // each receipt on before the next read would otherwise touch fresh memory for each.
    class ItemBlocks {
    public:
        struct Block {
            std::shared_ptr<char[]> bytes;
            qsizetype size = 0;
        };
        // A block of at least `size` bytes that nothing else holds.
        Block take(qsizetype size);

    private:
        static constexpr size_t kept = 4;
        std::vector<Block> blocks_;
    };
    // `blocks`, when given, is used for this read's items and kept for the next. The read
    // runs on a connection of its own: reads on several threads run side by side.
    Result<std::vector<Result<OperationItemList>>> readItems(std::span<const ItemsWanted> wanted,
                                                             ItemBlocks* blocks = nullptr);

    // What a write of `receipt` saves: its own record when that changed, and the items that
    // changed, or all of them, replacing every item record it had. Item records are made only
    // as they are saved: a receipt of 200,000 items never has all of its texts in memory.
    struct Change {
        std::optional<StoreRecord> head;
        std::vector<size_t> items;  // when not `whole`, in order
        bool whole = false;
    };
    Result<Change> change(const OperationReceipt& receipt);

    static Result<StoreRecord> receiptRecord(const OperationReceipt& receipt);
    static Result<StoreRecord> itemRecord(const QUuid& id, size_t index, const OperationItemResult& item);
    // Decodes a receipt from its record and its item records (either layout).
    static Result<OperationReceipt> decode(const QUuid& id, const QByteArray& value, std::span<const StoreRecord> items,
                                           bool* split = nullptr);

    class ItemRecords;

private:
    // A receipt record's own fields, or the whole receipt when it holds its items.
    struct Decoded {
        OperationReceipt receipt;
        std::optional<size_t> itemRecords;  // none when the record holds its items
    };
    static Result<Decoded> decodeHead(const QUuid& id, QByteArrayView value);
    static Result<OperationReceipt> decodeItems(const QUuid& id, const QByteArray& value, ItemRecords& items,
                                                bool* split);

    struct Stored {
        std::shared_ptr<const OperationReceipt> receipt;
        bool split = false;  // stored with one record per item
        // The store's count of other connections' commits before it was written or read:
        // while that stays, nothing but this journal has changed its records.
        std::optional<qint64> othersRevision;
    };

    // readAll, handing over what it remembers as `revision` (none: reading everything).
    Result<std::vector<Listed>> readAllLocked(const std::optional<qint64>& revision);
    const Stored* storedLocked(const QUuid& id) const;
    // The receipt remembered for `id`, when `record` (its stored record) is the one it was
    // written or read as.
    std::optional<OperationReceipt> rememberedAs(const QUuid& id, QByteArrayView record,
                                                 const std::optional<qint64>& othersRevision) const;
    std::optional<qint64> othersRevision() const;
    void rememberLocked(const QUuid& id, Stored stored);

    std::shared_ptr<SQLiteStore> store_;
    // Held for a whole write or read, so that what is remembered is what the store holds.
    std::mutex mutex_;
    std::list<std::pair<QUuid, Stored>> stored_;  // most recently used first
};

} // namespace dozi
