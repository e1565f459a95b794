#include "engine/ReceiptJournal.h"

#include "common/JsonRecord.h"
#include "operations/ReceiptJsonCodec.h"

#include <QJsonArray>
#include <QHash>
#include <QJsonObject>
#include <QStringView>

#include <algorithm>
#include <thread>

namespace dozi {

namespace {

const QString itemCountField = QStringLiteral("itemRecords");
const QString mismatchText = QStringLiteral("An operation receipt does not match its journal key.");

bool sameFields(const OperationReceipt& a, const OperationReceipt& b)
{
    return a.id == b.id && a.kind == b.kind && a.status == b.status && a.startedAt == b.startedAt
        && a.completedAt == b.completedAt && a.message == b.message;
}

} // namespace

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
        change.records.push_back(std::move(record).value());
    }
    change.whole = before == nullptr;
    const OperationItemList& items = receipt.items;
    for (size_t c = 0; c * OperationItemList::chunkSize < items.size(); ++c) {
        // A chunk still shared with the previous version holds the same items.
        if (before && items.sharesChunk(before->items, c))
            continue;
        const size_t end = std::min(items.size(), (c + 1) * OperationItemList::chunkSize);
        for (size_t i = c * OperationItemList::chunkSize; i < end; ++i) {
            if (before && items[i] == before->items[i])
                continue;
            Result<StoreRecord> record = itemRecord(receipt.id, i, items[i]);
            if (!record.ok())
                return record.error();
            change.records.push_back(std::move(record).value());
        }
    }
    // A write that changes nothing still saves the receipt's record: every write commits.
    if (change.records.empty()) {
        Result<StoreRecord> record = receiptRecord(receipt);
        if (!record.ok())
            return record.error();
        change.records.push_back(std::move(record).value());
    }
    return change;
}

Status ReceiptJournal::write(const std::shared_ptr<const OperationReceipt>& receipt, SQLiteStore::Flush flush)
{
    std::lock_guard lock(mutex_);
    Result<Change> changed = change(*receipt);
    if (!changed.ok())
        return changed.error();
    // A whole write also removes item records a different earlier version may have left.
    const Status saved = store_->saveAll(changed->records,
                                         changed->whole ? std::optional(itemsKey(receipt->id)) : std::nullopt, flush);
    if (saved.ok())
        rememberLocked(receipt->id, Stored{receipt, true});
    else
        stored_.remove_if([&](const auto& entry) { return entry.first == receipt->id; });
    return saved;
}

Result<std::optional<OperationReceipt>> ReceiptJournal::read(const QString& key, const QUuid& id)
{
    std::lock_guard lock(mutex_);
    Result<StoreGroup> group = store_->loadGroup(key, itemsKey(id));
    if (!group.ok())
        return group.error();
    if (!group->value)
        return std::optional<OperationReceipt>();
    bool split = false;
    Result<OperationReceipt> receipt = decode(id, *group->value, group->records, &split);
    if (!receipt.ok())
        return receipt.error();
    rememberLocked(id, Stored{std::make_shared<const OperationReceipt>(*receipt), split});
    return std::optional<OperationReceipt>(std::move(receipt).value());
}

Result<std::vector<ReceiptJournal::Listed>> ReceiptJournal::readAll()
{
    std::lock_guard lock(mutex_);
    Result<std::vector<std::vector<StoreRecord>>> ranges = store_->loadRanges({receiptPrefix, itemPrefix});
    if (!ranges.ok())
        return ranges.error();
    const std::vector<StoreRecord>& receipts = (*ranges)[0];
    const std::vector<StoreRecord>& items = (*ranges)[1];

    // Item records of one receipt lie together: a run per "<UUID>/" segment, found by the
    // text up to its first slash (a UUID has none, so each run is exactly what `read`
    // would take under that receipt's prefix).
    QHash<QStringView, std::pair<size_t, size_t>> runs;
    for (size_t i = 0; i < items.size();) {
        const QStringView rest = QStringView(items[i].key).mid(itemPrefix.size());
        const qsizetype slash = rest.indexOf(QLatin1Char('/'));
        if (slash < 0) {
            ++i;  // under no receipt's prefix
            continue;
        }
        const QStringView run = rest.left(slash + 1);
        size_t end = i + 1;
        while (end < items.size() && QStringView(items[end].key).mid(itemPrefix.size()).startsWith(run))
            ++end;
        runs.insert(run.chopped(1), {i, end});
        i = end;
    }

    struct Pending {
        const StoreRecord* record;
        QUuid id;
        std::span<const StoreRecord> items;
        std::optional<Result<OperationReceipt>> receipt;
        bool split = false;
    };
    std::vector<Pending> pending;
    pending.reserve(receipts.size());
    for (const StoreRecord& record : receipts) {
        const QStringView tail = QStringView(record.key).mid(receiptPrefix.size());
        Pending entry{&record, parseUuid(tail.toString()).value_or(QUuid()), {}, std::nullopt};
        if (const auto run = runs.constFind(tail); run != runs.cend())
            entry.items = std::span(items).subspan(run->first, run->second - run->first);
        pending.push_back(std::move(entry));
    }

    // Decoding is most of the read: a large journal is shared out over a few threads, each
    // taking every n-th receipt (their sizes vary).
    const auto decodeFrom = [&](size_t first, size_t step) {
        for (size_t i = first; i < pending.size(); i += step) {
            Pending& entry = pending[i];
            if (!entry.id.isNull())
                entry.receipt = decode(entry.id, entry.record->value, entry.items, &entry.split);
        }
    };
    constexpr size_t recordsPerThread = 20000;
    const size_t threads = std::clamp<size_t>((receipts.size() + items.size()) / recordsPerThread, 1,
                                              std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 4));
    std::vector<std::thread> helpers;
    for (size_t t = 1; t < threads; ++t)
        helpers.emplace_back(decodeFrom, t, threads);
    decodeFrom(0, threads);
    for (std::thread& helper : helpers)
        helper.join();

    std::vector<Listed> listed;
    listed.reserve(pending.size());
    for (Pending& entry : pending) {
        if (entry.id.isNull()) {
            listed.push_back(Listed{entry.record->key, QUuid(), Error::persistence(mismatchText)});
            continue;
        }
        Result<OperationReceipt>& receipt = *entry.receipt;
        // Only a receipt still open may be written next: it is the one worth remembering.
        if (receipt.ok() && (receipt->status == OperationStatus::queued || receipt->status == OperationStatus::running))
            rememberLocked(entry.id, Stored{std::make_shared<const OperationReceipt>(*receipt), entry.split});
        listed.push_back(Listed{entry.record->key, entry.id, std::move(receipt)});
    }
    return listed;
}

Result<OperationReceipt> ReceiptJournal::decode(const QUuid& id, const QByteArray& value,
                                                std::span<const StoreRecord> items, bool* split)
{
    Result<QJsonValue> document = decodeDocument(value);
    if (!document.ok())
        return document.error();
    QJsonObject object = document->toObject();
    const QJsonValue count = object.value(itemCountField);
    if (split)
        *split = !count.isUndefined();
    if (count.isUndefined()) {
        Result<OperationReceipt> whole = OperationReceipt::fromJson(*document);
        if (whole.ok() && whole->id != id)
            return Error::persistence(mismatchText);
        return whole;
    }

    object.remove(itemCountField);
    object.insert(QStringLiteral("items"), QJsonArray());
    Result<OperationReceipt> receipt = OperationReceipt::fromJson(object);
    if (!receipt.ok())
        return receipt.error();
    if (receipt->id != id)
        return Error::persistence(mismatchText);
    // Item records missing, left over or out of place mean a damaged journal: never a
    // receipt with silently fewer items.
    const double expected = count.toDouble(-1);
    if (expected < 0 || expected != double(items.size()))
        return Error::persistence(mismatchText);
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].key != itemKey(id, i))
            return Error::persistence(mismatchText);
        Result<OperationItemResult> item = ReceiptJsonCodec::decodeItem(items[i].value);
        if (!item.ok())
            return item.error();
        receipt->items.push_back(std::move(item).value());
    }
    return receipt;
}

} // namespace dozi
