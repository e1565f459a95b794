#pragma once

#include "operations/OperationReceipt.h"
#include "operations/ReceiptJsonCodec.h"

#include <QUrl>
#include <QUuid>

#include <atomic>
#include <memory>

namespace dozi::test {

// Items read from a receipt held as stored texts, as a history read holds them: an item is
// decoded the first time anything reads its chunk, and each decoded item is counted here. A
// consumer that reads items it was not told about shows up as decoded items.
inline std::atomic<size_t>& decodedItems()
{
    static std::atomic<size_t> decoded{0};
    return decoded;
}

inline OperationItemResult decodeCounted(QByteArrayView text)
{
    ++decodedItems();
    return ReceiptJsonCodec::decodeStored(text);
}

// A running copy of `count` pending items ("/s/file-N.txt" to "/d/file-N.txt"), every chunk of
// its items still as stored text.
inline OperationReceipt storedReceipt(size_t count, OperationStatus status = OperationStatus::running)
{
    OperationReceipt receipt;
    receipt.id = QUuid::createUuid();
    receipt.kind = OperationKind::copy;
    receipt.status = status;
    receipt.startedAt = Date::fromUnixSeconds(1.8e9);
    for (size_t first = 0; first < count; first += OperationItemList::chunkSize) {
        QByteArray texts;
        std::vector<qsizetype> ends;
        for (size_t i = first; i < std::min(count, first + OperationItemList::chunkSize); ++i) {
            OperationItemResult item;
            item.id = QUuid::createUuid();
            item.source = QUrl::fromLocalFile(QStringLiteral("/s/file-%1.txt").arg(i));
            item.destination = QUrl::fromLocalFile(QStringLiteral("/d/file-%1.txt").arg(i));
            ReceiptJsonCodec::appendItem(texts, item);
            ends.push_back(texts.size());
        }
        auto block = std::shared_ptr<char[]>(new char[size_t(texts.size())]);
        std::copy(texts.begin(), texts.end(), block.get());
        receipt.items.appendStored(block, 0, std::move(ends), &decodeCounted);
    }
    return receipt;
}

} // namespace dozi::test
