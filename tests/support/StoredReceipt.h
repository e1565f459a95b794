#pragma once

#include "operations/OperationReceipt.h"
#include "operations/ReceiptJsonCodec.h"

#include <QUrl>
#include <QUuid>

#include <atomic>
#include <memory>
#include <vector>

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

// The stored texts of `count` items ("/s/file-N.txt" to "/d/file-N.txt", all in one status),
// chunk by chunk; each list made from them holds every chunk as text, none decoded yet.
struct StoredItems {
    struct Chunk {
        std::shared_ptr<char[]> block;
        std::vector<qsizetype> ends;
    };
    std::vector<Chunk> chunks;

    explicit StoredItems(size_t count, OperationItemStatus status = OperationItemStatus::pending)
    {
        for (size_t first = 0; first < count; first += OperationItemList::chunkSize) {
            QByteArray texts;
            Chunk chunk;
            for (size_t i = first; i < std::min(count, first + OperationItemList::chunkSize); ++i) {
                OperationItemResult item;
                item.id = QUuid::createUuid();
                item.source = QUrl::fromLocalFile(QStringLiteral("/s/file-%1.txt").arg(i));
                item.destination = QUrl::fromLocalFile(QStringLiteral("/d/file-%1.txt").arg(i));
                item.status = status;
                ReceiptJsonCodec::appendItem(texts, item);
                chunk.ends.push_back(texts.size());
            }
            chunk.block = std::shared_ptr<char[]>(new char[size_t(texts.size())]);
            std::copy(texts.begin(), texts.end(), chunk.block.get());
            chunks.push_back(std::move(chunk));
        }
    }

    OperationItemList list() const
    {
        OperationItemList items;
        for (const Chunk& chunk : chunks)
            items.appendStored(chunk.block, 0, chunk.ends, &decodeCounted);
        return items;
    }
};

// A running copy of `count` pending items, every chunk of its items still as stored text.
inline OperationReceipt storedReceipt(size_t count, OperationStatus status = OperationStatus::running)
{
    OperationReceipt receipt;
    receipt.id = QUuid::createUuid();
    receipt.kind = OperationKind::copy;
    receipt.status = status;
    receipt.startedAt = Date::fromUnixSeconds(1.8e9);
    receipt.items = StoredItems(count).list();
    return receipt;
}

} // namespace dozi::test
