/*
 * Builds a receipt's JSON by writing its own fields around an empty item list, then splicing in
 * one text per item. Texts from the receipt's previous encoding are reused where the item at the
 * same index is equal. The mutex guards the remembered entries only while one is taken out or put
 * back, so encoding runs unlocked.
 */
#include "engine/ReceiptJournalEncoder.h"

#include "storage/SQLiteStore.h"

namespace dozi {

namespace {

const QByteArray emptyItems = QByteArrayLiteral("\"items\":[]");

} // namespace

Result<QByteArray> ReceiptJournalEncoder::encode(const OperationReceipt& receipt)
{
    // Everything but the items. Keys are written in sorted order and only "completedAt" (a
    // number) and "id" (a UUID) come before "items", so the first match is the items' place.
    OperationReceipt shell;
    shell.id = receipt.id;
    shell.kind = receipt.kind;
    shell.status = receipt.status;
    shell.startedAt = receipt.startedAt;
    shell.completedAt = receipt.completedAt;
    shell.message = receipt.message;
    Result<QByteArray> outer = SQLiteStore::writeJson(shell.toJson());
    if (!outer.ok())
        return outer.error();
    const qsizetype at = outer->indexOf(emptyItems);
    if (at < 0)
        return SQLiteStore::writeJson(receipt.toJson());

    Entry entry;
    {
        std::lock_guard lock(mutex_);
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->id == receipt.id) {
                // Moved out, not copied: a failure below drops these texts, and the next call
                // encodes every item again.
                entry = std::move(*it);
                entries_.erase(it);
                break;
            }
        }
    }
    entry.id = receipt.id;
    entry.items.resize(receipt.items.size());
    qsizetype size = outer->size() + qsizetype(receipt.items.size());
    for (size_t i = 0; i < receipt.items.size(); ++i) {
        Item& item = entry.items[i];
        // An empty text marks a slot that resize just added.
        if (item.text.isEmpty() || !(item.result == receipt.items[i])) {
            Result<QByteArray> text = SQLiteStore::writeJson(receipt.items[i].toJson());
            if (!text.ok())
                return text.error();
            item.result = receipt.items[i];
            item.text = std::move(text).value();
        }
        size += item.text.size();
    }

    QByteArray json;
    json.reserve(size);
    // The marker is 10 bytes, so with it at 40 the first 49 bytes end in "[" and the tail resumes
    // at "]".
    json.append(outer->constData(), at + emptyItems.size() - 1);
    for (size_t i = 0; i < entry.items.size(); ++i) {
        if (i > 0)
            json.append(',');
        json.append(entry.items[i].text);
    }
    json.append(outer->constData() + at + emptyItems.size() - 1, outer->size() - at - emptyItems.size() + 1);

    std::lock_guard lock(mutex_);
    // Newest goes first, so trimming from the back drops the receipt encoded longest ago.
    entries_.push_front(std::move(entry));
    while (entries_.size() > receiptsKept)
        entries_.pop_back();
    return json;
}

} // namespace dozi
