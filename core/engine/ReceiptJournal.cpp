#include "engine/ReceiptJournal.h"

#include "common/JsonRecord.h"
#include "operations/ReceiptJsonCodec.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <memory>

namespace dozi {

namespace {

const QString itemCountField = QStringLiteral("itemRecords");
const QString mismatchText = QStringLiteral("An operation receipt does not match its journal key.");

// The store's own error for a record stored empty (read as stored, so that it fails only
// its own receipt).
Error emptyRecord(const QString& key)
{
    return Error::persistence(QStringLiteral("The saved value for ") + key + QStringLiteral(" is empty or corrupt."));
}

bool sameFields(const OperationReceipt& a, const OperationReceipt& b)
{
    return a.id == b.id && a.kind == b.kind && a.status == b.status && a.startedAt == b.startedAt
        && a.completedAt == b.completedAt && a.message == b.message && a.unknownFields == b.unknownFields;
}

// Whether `key` is what `itemKey` gives for item `index` under the items prefix `prefix`
// (checked without building it).
bool isItemKey(QByteArrayView key, QByteArrayView prefix, size_t index)
{
    constexpr qsizetype digits = 10;
    if (key.size() != prefix.size() + digits || !key.startsWith(prefix))
        return false;
    size_t number = 0;
    for (const char c : key.sliced(prefix.size())) {
        if (c < '0' || c > '9')
            return false;
        number = number * 10 + size_t(c - '0');
    }
    return number == index;
}

} // namespace

// The item records of one receipt, taken in key order as they are read: each key is checked
// against its place, and the values are gathered in chunks of the list. A chunk whose items
// are all in the form the journal writes is kept as they were stored and decoded when first
// read (history lists receipts without reading their items); any other chunk is decoded at
// once, so that a damaged item is an error of the read.
//
// The items are kept in large blocks shared by many chunks (and receipts, when restarted):
// a history of 100,000 items holds tens of megabytes of them, and on a virtual machine memory
// first touched is dear, which is why items held long are kept compact. Items passed on soon
// are kept as their text: a compact record is written out once, as it is read, and checked
// while it is written.
class ReceiptJournal::ItemRecords {
public:
    // `decoded`: each chunk decoded from its compact texts as soon as it is whole, and the
    // texts' room used again for the next, for a reader about to read every item.
    enum class Kept { compact, text, decoded };
    // `blockSize`: at least how many bytes each block holds.
    ItemRecords(const QUuid& id, qsizetype blockSize, Kept kept = Kept::compact, ItemBlocks* blocks = nullptr)
        : prefix_(itemsKey(id).toLatin1()), blockSize_(blockSize), keptCompact_(kept != Kept::text),
          decodedAtOnce_(kept == Kept::decoded), blocks_(blocks)
    {
    }

    // Starts on another receipt's records, in the same block.
    void restart(const QUuid& id) { restart(itemsKey(id).toLatin1()); }
    // The same, given that receipt's items prefix as bytes.
    void restart(QByteArray prefix)
    {
        prefix_ = std::move(prefix);
        count_ = 0;
        inPlace_ = true;
        failure_.reset();
        items_.clear();
        chunkStart_ = used_;
        ends_.clear();
        compacted_.clear();
        compactedCount_ = 0;
        stored_ = true;
    }

    void add(QByteArrayView key, QByteArrayView value)
    {
        const size_t index = count_++;
        if (!inPlace_ || !isItemKey(key, prefix_, index)) {
            inPlace_ = false;
            return;
        }
        if (failure_)
            return;
        if (value.isEmpty()) {
            failure_ = emptyRecord(QString::fromUtf8(key));
            return;
        }
        // An item an earlier version wrote in its compact form, whose text would be in the
        // stored form, is kept as it was written. Any other is read back as its text, so that it meets the
        // same checks as one written as text; damaged bytes give no text at all, which the
        // JSON reader then refuses.
        if (ReceiptJsonCodec::isCompactRecord(value)) {
            const QByteArrayView compact = ReceiptJsonCodec::compactOfRecord(value);
            if (keptCompact_) {
                if (ReceiptJsonCodec::isStoredCompact(compact)) {
                    keep(compact, true, true);
                    return;
                }
            } else {
                // Kept as its text: written once, straight into the block, checked on the way.
                reserve(ReceiptJsonCodec::expandedBound(compact.size()));
                const qsizetype written = ReceiptJsonCodec::expandStoredCompact(block_.get() + used_, compact);
                if (written >= 0) {
                    kept(written, false, true);
                    return;
                }
            }
            expanded_.resize(0);
            if (!ReceiptJsonCodec::expandCompact(expanded_, compact))
                expanded_.resize(0);
            value = expanded_;
        }
        // An item in the stored form may be kept compact; any other is kept as its text.
        compact_.resize(0);
        const bool stored = keptCompact_ ? ReceiptJsonCodec::compactStored(value, compact_)
                                         : ReceiptJsonCodec::isStoredForm(value);
        const bool compacted = stored && keptCompact_;
        keep(compacted ? QByteArrayView(compact_) : value, compacted, stored);
    }

    size_t count() const { return count_; }

    // The items; records out of place (a mismatch), then an item that does not decode, fail.
    Result<OperationItemList> take()
    {
        endChunk();
        if (!inPlace_)
            return Error::persistence(mismatchText);
        if (failure_)
            return *failure_;
        return std::move(items_);
    }

private:
    void keep(QByteArrayView bytes, bool compacted, bool stored)
    {
        reserve(bytes.size());
        std::copy(bytes.begin(), bytes.end(), block_.get() + used_);
        kept(bytes.size(), compacted, stored);
    }

    // Room for `size` more bytes at block_ + used_.
    void reserve(qsizetype size)
    {
        if (capacity_ - used_ < size)
            newBlock(size);
    }

    // The `size` bytes written at block_ + used_ are the next item.
    void kept(qsizetype size, bool compacted, bool stored)
    {
        used_ += size;
        ends_.push_back(used_);
        compacted_.push_back(compacted);
        compactedCount_ += compacted ? 1 : 0;
        stored_ = stored_ && stored;
        if (ends_.size() == OperationItemList::chunkSize)
            endChunk();
    }

    // A block with room for the chunk so far and `more` bytes; the chunk's texts move there.
    void newBlock(qsizetype more)
    {
        const qsizetype kept = used_ - chunkStart_;
        qsizetype size = std::max(blockSize_, 2 * (kept + more));
        std::shared_ptr<char[]> block;
        if (blocks_) {
            ItemBlocks::Block taken = blocks_->take(size);
            block = std::move(taken.bytes);
            size = taken.size;
        } else {
            block = std::make_shared_for_overwrite<char[]>(size_t(size));
        }
        if (kept > 0)
            std::copy(block_.get() + chunkStart_, block_.get() + used_, block.get());
        for (qsizetype& end : ends_)
            end -= chunkStart_;
        block_ = std::move(block);
        capacity_ = size;
        used_ = kept;
        chunkStart_ = 0;
    }

    void endChunk()
    {
        if (ends_.empty())
            return;
        // A chunk is kept as stored only in one form; one that mixes them (texts of an earlier
        // version beside compact records) is decoded now.
        const bool allCompact = compactedCount_ == ends_.size();
        if (stored_ && !decodedAtOnce_ && (allCompact || compactedCount_ == 0)) {
            items_.appendStored(block_, chunkStart_, ends_,
                                allCompact ? &ReceiptJsonCodec::decodeCompact : &ReceiptJsonCodec::decodeStored);
        } else {
            qsizetype start = chunkStart_;
            for (size_t i = 0; i < ends_.size(); ++i) {
                const qsizetype end = ends_[i];
                const QByteArrayView bytes(block_.get() + start, end - start);
                Result<OperationItemResult> item = compacted_[i] ? Result<OperationItemResult>(ReceiptJsonCodec::decodeCompact(bytes))
                                                                 : ReceiptJsonCodec::decodeItem(bytes);
                if (!item.ok()) {
                    failure_ = item.error();
                    break;
                }
                items_.push_back(std::move(item).value());
                start = end;
            }
            used_ = chunkStart_; // the texts are no longer needed
        }
        chunkStart_ = used_;
        ends_.clear();
        compacted_.clear();
        compactedCount_ = 0;
        stored_ = true;
    }

    QByteArray prefix_;
    const qsizetype blockSize_;
    const bool keptCompact_;
    const bool decodedAtOnce_;
    ItemBlocks* const blocks_;
    size_t count_ = 0;
    bool inPlace_ = true;
    std::optional<Error> failure_;
    OperationItemList items_;
    std::shared_ptr<char[]> block_;
    qsizetype capacity_ = 0;
    qsizetype used_ = 0;
    qsizetype chunkStart_ = 0; // where the current chunk's texts begin in the block
    std::vector<qsizetype> ends_;
    std::vector<bool> compacted_; // per item of the chunk: kept compact, or as its text
    size_t compactedCount_ = 0;
    bool stored_ = true;
    QByteArray compact_;
    QByteArray expanded_;
};

ReceiptJournal::ReceiptJournal(std::shared_ptr<SQLiteStore> store) : store_(std::move(store)) {}

QString ReceiptJournal::receiptKey(const QUuid& id) { return receiptPrefix + uuidText(id); }

QString ReceiptJournal::itemsKey(const QUuid& id) { return itemPrefix + uuidText(id) + QLatin1Char('/'); }

QString ReceiptJournal::itemKey(const QUuid& id, size_t index)
{
    // Zero-padded so that key order is item order.
    return itemsKey(id) + QStringLiteral("%1").arg(qulonglong(index), 10, 10, QLatin1Char('0'));
}

Result<StoreRecord> ReceiptJournal::receiptRecord(const OperationReceipt& receipt)
{
    JsonWriter w;
    w.put("id", receipt.id);
    w.put("kind", receipt.kind);
    w.put("status", receipt.status);
    w.put(itemCountField, qint64(receipt.items.size()));
    w.put("startedAt", receipt.startedAt);
    w.put("completedAt", receipt.completedAt);
    w.put("message", receipt.message);
    w.keep(receipt.unknownFields);
    Result<QByteArray> json = SQLiteStore::writeJson(w.object());
    if (!json.ok())
        return json.error();
    return StoreRecord{receiptKey(receipt.id), std::move(json).value()};
}

Result<StoreRecord> ReceiptJournal::itemRecord(const QUuid& id, size_t index, const OperationItemResult& item)
{
    // An item holds no number that could be other than finite: its text is always writable.
    return StoreRecord{itemKey(id, index), ReceiptJsonCodec::encodeItem(item)};
}

const ReceiptJournal::Stored* ReceiptJournal::storedLocked(const QUuid& id) const
{
    for (const auto& [storedID, stored] : stored_)
        if (storedID == id)
            return &stored;
    return nullptr;
}

std::optional<qint64> ReceiptJournal::othersRevision() const
{
    const Result<qint64> revision = store_->othersRevision();
    return revision.ok() ? std::optional<qint64>(*revision) : std::nullopt;
}

std::optional<OperationReceipt> ReceiptJournal::rememberedAs(const QUuid& id, QByteArrayView record,
                                                             const std::optional<qint64>& othersRevision) const
{
    const Stored* stored = id.isNull() ? nullptr : storedLocked(id);
    if (!stored || !stored->split || !othersRevision || stored->othersRevision != othersRevision)
        return std::nullopt;
    // Checked against the record all the same: only its own fields are decoded.
    const Result<Decoded> head = decodeHead(id, record);
    if (!head.ok() || head->itemRecords != stored->receipt->items.size() || !sameFields(head->receipt, *stored->receipt))
        return std::nullopt;
    return *stored->receipt;
}

void ReceiptJournal::rememberLocked(const QUuid& id, Stored stored)
{
    stored_.remove_if([&](const auto& entry) { return entry.first == id; });
    stored_.emplace_front(id, std::move(stored));
    while (stored_.size() > receiptsKept)
        stored_.pop_back();
}

Result<ReceiptJournal::Change> ReceiptJournal::change(const OperationReceipt& receipt)
{
    Change change;
    const Stored* stored = storedLocked(receipt.id);
    const OperationReceipt* before = stored && stored->split && stored->receipt->items.size() == receipt.items.size()
        ? stored->receipt.get()
        : nullptr;
    if (!before || !sameFields(*before, receipt)) {
        Result<StoreRecord> record = receiptRecord(receipt);
        if (!record.ok())
            return record.error();
        change.head = std::move(record).value();
    }
    change.whole = before == nullptr;
    if (before) {
        const OperationItemList& items = receipt.items;
        items.forEachUnsharedChunk(before->items, [&](size_t first, size_t end) {
            for (size_t i = first; i < end; ++i)
                if (!(items[i] == before->items[i]))
                    change.items.push_back(i);
        });
    }
    // A write that changes nothing still saves the receipt's record: every write commits.
    if (!change.head && !change.whole && change.items.empty()) {
        Result<StoreRecord> record = receiptRecord(receipt);
        if (!record.ok())
            return record.error();
        change.head = std::move(record).value();
    }
    return change;
}

Status ReceiptJournal::write(const std::shared_ptr<const OperationReceipt>& receipt, SQLiteStore::Flush flush)
{
    std::lock_guard lock(mutex_);
    std::optional<qint64> revision = othersRevision();
    const Stored* before = storedLocked(receipt->id);
    const bool trusted = before && before->othersRevision == revision;
    Result<Change> changed = change(*receipt);
    if (!changed.ok())
        return changed.error();
    // Saved whole, the records are what is remembered; saved in part, only if nothing else
    // wrote since the part left unsaved was written or read.
    if (!changed->whole && !trusted)
        revision.reset();
    const size_t itemCount = changed->whole ? receipt->items.size() : changed->items.size();
    size_t next = 0;
    std::optional<StoreRecord> head = std::move(changed->head);
    const SQLiteStore::RecordSource records = [&]() -> Result<std::optional<StoreRecord>> {
        if (head) {
            std::optional<StoreRecord> taken = std::move(head);
            head.reset();
            return taken;
        }
        if (next == itemCount)
            return std::optional<StoreRecord>();
        const size_t index = changed->whole ? next : changed->items[next];
        ++next;
        Result<StoreRecord> record = itemRecord(receipt->id, index, receipt->items[index]);
        if (!record.ok())
            return record.error();
        return std::optional<StoreRecord>(std::move(record).value());
    };
    // A whole write also removes item records a different earlier version may have left.
    const Status saved = store_->saveAll(records, changed->whole ? std::optional(itemsKey(receipt->id)) : std::nullopt,
                                         flush);
    if (saved.ok()) {
        rememberLocked(receipt->id, Stored{receipt, true, revision});
        // An ended receipt is written no more for now: what its versions freed goes back.
        // The receipt is saved whatever this gives.
        if (receipt->status != OperationStatus::queued && receipt->status != OperationStatus::running)
            (void)store_->reclaimFreePages();
    } else
        stored_.remove_if([&](const auto& entry) { return entry.first == receipt->id; });
    return saved;
}

Result<std::optional<OperationReceipt>> ReceiptJournal::read(const QString& key, const QUuid& id, ItemForm form)
{
    Result<std::optional<Result<OperationReceipt>>> record = readRecord(key, id, form);
    if (!record.ok())
        return record.error();
    if (!record->has_value())
        return std::optional<OperationReceipt>();
    if (!(*record)->ok())
        return (*record)->error();
    return std::optional<OperationReceipt>(std::move(**record).value());
}

Result<std::optional<Result<OperationReceipt>>> ReceiptJournal::readRecord(const QString& key, const QUuid& id,
                                                                         ItemForm form)
{
    std::lock_guard lock(mutex_);
    const std::optional<qint64> revision = othersRevision();
    // The receipt's record and its items in one read, each item kept as it comes: a receipt
    // of 200,000 items is never held as records and as items at once.
    std::optional<QByteArray> value;
    ItemRecords items(id, 1 << 20, form == ItemForm::decoded ? ItemRecords::Kept::decoded : ItemRecords::Kept::compact);
    const QByteArray wanted = key.toUtf8();
    const Status read = store_->visitRanges(QStringList{key, itemsKey(id)},
                                            [&](qsizetype range, QByteArrayView at, QByteArrayView bytes) -> Status {
        if (range == 0) {
            if (at == wanted)
                value = bytes.toByteArray();
        } else {
            items.add(at, bytes);
        }
        return {};
    });
    if (!read.ok())
        return read.error();
    if (!value)
        return std::optional<Result<OperationReceipt>>();
    bool split = false;
    Result<OperationReceipt> receipt = decodeItems(id, *value, items, &split);
    if (receipt.ok())
        rememberLocked(id, Stored{std::make_shared<const OperationReceipt>(*receipt), split, revision});
    return std::optional<Result<OperationReceipt>>(std::move(receipt));
}

Result<std::optional<QString>> ReceiptJournal::setAside(const QString& key)
{
    std::lock_guard lock(mutex_);
    if (!key.startsWith(receiptPrefix))
        return std::optional<QString>();
    const QString tail = key.mid(receiptPrefix.size());
    const QUuid id = parseUuid(tail).value_or(QUuid());
    // The item records history reads with it: those under the key's own tail, as written.
    const QString items = itemPrefix + tail + QLatin1Char('/');
    Result<std::optional<QString>> moved = store_->setAside(key, items, [&](const StoreGroup& current) {
        return id.isNull() || !current.value || !decode(id, *current.value, current.records).ok();
    });
    if (moved.ok() && moved->has_value())
        stored_.remove_if([&](const auto& entry) { return entry.first == id; });
    return moved;
}

Result<std::vector<ReceiptJournal::Listed>> ReceiptJournal::readAll()
{
    std::lock_guard lock(mutex_);
    // While no other connection commits, the records this journal wrote or read last are what
    // it remembers of them (every write of them goes through here), and the receipt records
    // read first still lead to the item records read next. Should one commit meanwhile, all is
    // read again in one transaction.
    if (const std::optional<qint64> revision = othersRevision()) {
        Result<std::vector<Listed>> listed = readAllLocked(revision);
        if (othersRevision() == revision)
            return listed;
    }
    return readAllLocked(std::nullopt);
}

Result<std::vector<ReceiptJournal::Listed>> ReceiptJournal::readAllLocked(const std::optional<qint64>& revision)
{
    std::vector<StoreRecord> receipts;
    std::vector<std::optional<Result<OperationReceipt>>> decoded;
    std::vector<bool> split;
    QHash<QByteArray, size_t> byTail;  // a receipt key's tail, UTF-8 → its index
    std::vector<QUuid> ids;
    const auto visitHead = [&](QByteArrayView key, QByteArrayView value) {
        const QString text = QString::fromUtf8(key);
        byTail.insert(key.sliced(receiptPrefix.size()).toByteArray(), receipts.size());
        ids.push_back(parseUuid(text.mid(receiptPrefix.size())).value_or(QUuid()));
        receipts.push_back(StoreRecord{text, value.toByteArray()});
        decoded.emplace_back();
        split.push_back(false);
    };

    // The item records in key order: the items of one receipt lie together, and each receipt
    // is decoded as soon as the last of them is read, from one buffer used again for the next.
    // Nothing read is held longer.
    QByteArray run;  // the "<tail>/" the item records being read lie under
    std::optional<size_t> runReceipt;  // whose they are, when a receipt has that tail
    ItemRecords runItems(QUuid(), 8 << 20);
    const qsizetype itemPrefixSize = itemPrefix.size();  // ASCII
    const auto endRun = [&] {
        if (runReceipt) {
            bool isSplit = false;
            decoded[*runReceipt] = decodeItems(ids[*runReceipt], receipts[*runReceipt].value, runItems, &isSplit);
            split[*runReceipt] = isSplit;
        }
        run.clear();
        runReceipt.reset();
    };
    const auto visitItem = [&](QByteArrayView key, QByteArrayView value) {
        const QByteArrayView rest = key.sliced(itemPrefixSize);
        if (run.isEmpty() || !rest.startsWith(run)) {
            endRun();
            const qsizetype slash = rest.indexOf('/');
            if (slash < 0)
                return;  // under no receipt's prefix
            run = rest.first(slash + 1).toByteArray();
            const auto found = byTail.constFind(run.chopped(1));
            if (found != byTail.cend() && !ids[*found].isNull() && !decoded[*found]) {
                runReceipt = *found;
                runItems.restart(ids[*found]);
            }
        }
        if (runReceipt)
            runItems.add(key, value);
    };

    // Values as stored: an empty record fails its own receipt, not the reading.
    Status read;
    if (!revision) {
        // Receipt records first, then every item record, in one transaction.
        read = store_->visitRanges({receiptPrefix, itemPrefix},
                                   [&](qsizetype range, QByteArrayView key, QByteArrayView value) -> Status {
            if (range == 0)
                visitHead(key, value);
            else
                visitItem(key, value);
            return {};
        }, SQLiteStore::Values::asStored);
    } else {
        read = store_->visitRanges({receiptPrefix}, [&](qsizetype, QByteArrayView key, QByteArrayView value) -> Status {
            visitHead(key, value);
            return {};
        }, SQLiteStore::Values::asStored);
        // A receipt remembered as its record stands is handed over as remembered, sharing its
        // items, instead of read again: after an operation of 200,000 items that is most of
        // what the history holds.
        std::vector<QByteArray> itemRanges;
        for (size_t i = 0; read.ok() && i < receipts.size(); ++i) {
            if (std::optional<OperationReceipt> kept = rememberedAs(ids[i], receipts[i].value, revision)) {
                decoded[i] = std::move(*kept);
                split[i] = true;
            } else {
                itemRanges.push_back(
                    (itemPrefix + receipts[i].key.mid(receiptPrefix.size()) + QLatin1Char('/')).toUtf8());
            }
        }
        if (itemRanges.size() == receipts.size())
            itemRanges = {itemPrefix.toUtf8()};  // every item record, in one range
        if (read.ok() && !itemRanges.empty())
            read = store_->visitRanges(std::span<const QByteArray>(itemRanges),
                                       [&](qsizetype, QByteArrayView key, QByteArrayView value) -> Status {
                visitItem(key, value);
                return {};
            }, SQLiteStore::Values::asStored);
    }
    if (!read.ok())
        return read.error();
    endRun();

    std::vector<Listed> listed;
    listed.reserve(receipts.size());
    for (size_t i = 0; i < receipts.size(); ++i) {
        if (ids[i].isNull()) {
            listed.push_back(Listed{receipts[i].key, QUuid(), Error::persistence(mismatchText)});
            continue;
        }
        if (!decoded[i]) {  // no item records at all
            bool isSplit = false;
            ItemRecords none(ids[i], 0);
            decoded[i] = decodeItems(ids[i], receipts[i].value, none, &isSplit);
            split[i] = isSplit;
        }
        Result<OperationReceipt>& receipt = *decoded[i];
        // Only a receipt still open may be written next: it is the one worth remembering.
        if (receipt.ok() && (receipt->status == OperationStatus::queued || receipt->status == OperationStatus::running))
            rememberLocked(ids[i], Stored{std::make_shared<const OperationReceipt>(*receipt), split[i], revision});
        listed.push_back(Listed{receipts[i].key, ids[i], std::move(receipt)});
    }
    return listed;
}

Result<std::deque<ReceiptJournal::Head>> ReceiptJournal::readHeads()
{
    std::deque<Head> heads;
    const Status read = store_->visitRanges({receiptPrefix}, [&](qsizetype, QByteArrayView key, QByteArrayView value) -> Status {
        Head head{QString::fromUtf8(key), QUuid(), Error::persistence(mismatchText)};
        head.id = parseUuid(key.sliced(receiptPrefix.size())).value_or(QUuid());  // the prefix is ASCII
        if (!head.id.isNull()) {
            Result<Decoded> decoded = decodeHead(head.id, value);
            if (decoded.ok()) {
                head.complete = !decoded->itemRecords;
                head.itemRecords = decoded->itemRecords.value_or(0);
                head.receipt = std::move(decoded->receipt);
            } else {
                head.receipt = decoded.error();
            }
        }
        heads.push_back(std::move(head));
        return {};
    }, SQLiteStore::Values::asStored);
    if (!read.ok())
        return read.error();
    return heads;
}

ReceiptJournal::ItemBlocks::Block ReceiptJournal::ItemBlocks::take(qsizetype size)
{
    // Only this holds a block whose count is 1, and only this could copy it: it stays free.
    for (const Block& block : blocks_)
        if (block.size >= size && block.bytes.use_count() == 1)
            return block;
    Block made{std::make_shared_for_overwrite<char[]>(size_t(size)), size};
    if (blocks_.size() < kept)
        blocks_.push_back(made);
    return made;
}

Result<std::vector<Result<OperationItemList>>> ReceiptJournal::readItems(std::span<const ItemsWanted> wanted,
                                                                         ItemBlocks* blocks)
{
    std::vector<Result<OperationItemList>> lists(wanted.size(), Result<OperationItemList>(Error::persistence(mismatchText)));
    if (wanted.empty())
        return lists;
    // Read in key order, the order of the store's pages: receipts wanted newest first lie
    // anywhere in it, and reading them so would read pages again that the cache let go.
    // Each prefix is made once, as the bytes the store is asked for (keys are ASCII).
    std::vector<QByteArray> prefixes;
    prefixes.reserve(wanted.size());
    for (const ItemsWanted& receipt : wanted)
        prefixes.push_back(itemsKey(receipt.id).toLatin1());
    std::vector<size_t> order(wanted.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return prefixes[a] < prefixes[b]; });
    std::vector<QByteArray> sorted(wanted.size());
    for (size_t i = 0; i < order.size(); ++i)
        sorted[i] = std::move(prefixes[order[i]]);
    // Kept as their texts, in blocks from `blocks` when given (the items are passed on before
    // the next read, which can then use the same memory).
    ItemRecords items(wanted[order.front()].id, 256 << 10, ItemRecords::Kept::text, blocks);
    size_t current = 0;  // whose items `items` gathers, in `order`
    const auto endCurrent = [&] {
        const ItemsWanted& receipt = wanted[order[current]];
        if (items.count() == receipt.count)
            lists[order[current]] = items.take();
        if (++current < order.size())
            items.restart(sorted[current]);
    };
    const Status read = store_->visitRangesAside(std::span<const QByteArray>(sorted), [&](qsizetype range, QByteArrayView key,
                                                                                  QByteArrayView value) {
        while (current < size_t(range))
            endCurrent();
        items.add(key, value);
        return Status();
    }, SQLiteStore::Values::asStored);
    if (!read.ok())
        return read.error();
    while (current < order.size())
        endCurrent();
    return lists;
}

Result<OperationReceipt> ReceiptJournal::decode(const QUuid& id, const QByteArray& value,
                                                std::span<const StoreRecord> items, bool* split)
{
    qsizetype bytes = 0;
    for (const StoreRecord& item : items)
        bytes += item.value.size();
    ItemRecords records(id, bytes);
    for (const StoreRecord& item : items)
        records.add(item.key.toUtf8(), item.value);
    return decodeItems(id, value, records, split);
}

Result<ReceiptJournal::Decoded> ReceiptJournal::decodeHead(const QUuid& id, QByteArrayView value)
{
    if (value.isEmpty())
        return emptyRecord(receiptKey(id));
    // The shape this journal writes is read directly; any other by the general reader.
    if (std::optional<ReceiptJsonCodec::ReceiptHead> head = ReceiptJsonCodec::decodeReceiptHead(value, "itemRecords")) {
        if (head->receipt.id != id || head->count < 0)
            return Error::persistence(mismatchText);
        return Decoded{std::move(head->receipt), size_t(head->count)};
    }
    Result<QJsonValue> document = decodeDocument(value.toByteArray());
    if (!document.ok())
        return document.error();
    QJsonObject object = document->toObject();
    const QJsonValue count = object.value(itemCountField);
    if (count.isUndefined()) {
        Result<OperationReceipt> whole = OperationReceipt::fromJson(*document);
        if (!whole.ok())
            return whole.error();
        if (whole->id != id)
            return Error::persistence(mismatchText);
        return Decoded{std::move(whole).value(), std::nullopt};
    }

    object.remove(itemCountField);
    object.insert(QStringLiteral("items"), QJsonArray());
    Result<OperationReceipt> receipt = OperationReceipt::fromJson(object);
    if (!receipt.ok())
        return receipt.error();
    if (receipt->id != id)
        return Error::persistence(mismatchText);
    // A count no set of item records can have means a damaged journal.
    const double expected = count.toDouble(-1);
    if (!(expected >= 0 && expected <= double(qint64(1) << 53) && expected == std::floor(expected)))
        return Error::persistence(mismatchText);
    return Decoded{std::move(receipt).value(), size_t(expected)};
}

Result<OperationReceipt> ReceiptJournal::decodeItems(const QUuid& id, const QByteArray& value, ItemRecords& items,
                                                     bool* split)
{
    Result<Decoded> head = decodeHead(id, value);
    if (!head.ok())
        return head.error();
    if (split)
        *split = head->itemRecords.has_value();
    if (!head->itemRecords)
        return std::move(head->receipt);
    // Item records missing, left over or out of place mean a damaged journal: never a
    // receipt with silently fewer items.
    if (*head->itemRecords != items.count())
        return Error::persistence(mismatchText);
    Result<OperationItemList> list = items.take();
    if (!list.ok())
        return list.error();
    head->receipt.items = std::move(list).value();
    return std::move(head->receipt);
}

} // namespace dozi
