#pragma once

#include "common/Result.h"
#include "operations/OperationReceipt.h"

#include <QByteArray>
#include <QByteArrayView>

#include <functional>
#include <optional>
#include <string_view>

namespace dozi {

// The JSON of receipts and item results written and read directly, for the paths that
// handle them by the hundred thousand (history, the journal's item records). The text
// written is exactly what the general encoder (`toJson()` through `encodeDocument`) gives;
// reading takes the compact shape the journal writes and hands anything else (escapes,
// text beyond ASCII, unknown or repeated fields, damage) to the general reader, so that
// every value and every error is the one that reader gives.
class ReceiptJsonCodec {
public:
    static void appendItem(QByteArray& out, const OperationItemResult& item);
    // `drain`, when given, is handed `out` whenever it has grown past drainSize, to take what
    // is there (and clear it): a receipt of many items is then written in pieces, never whole.
    using Drain = std::function<void(QByteArray&)>;
    static constexpr qsizetype drainSize = 64 << 10;
    static void appendReceipt(QByteArray& out, const OperationReceipt& receipt, const Drain& drain = {});
    static QByteArray encodeItem(const OperationItemResult& item);

    // An item as an earlier version of the journal stored it: its compact form behind a
    // marker byte that no JSON text begins with, when its text is in the stored form; else
    // its text. No field names, digests as bytes. The journal reads such records and
    // writes every item as its text.
    static QByteArray encodeItemRecord(const OperationItemResult& item);
    static bool isCompactRecord(QByteArrayView record) { return !record.empty() && record.front() == compactMarker; }
    static QByteArrayView compactOfRecord(QByteArrayView record) { return record.sliced(1); }
    static constexpr char compactMarker = '\x01';

    static Result<OperationItemResult> decodeItem(QByteArrayView bytes);

    // A receipt record that holds its own fields and a count of its items under `countField`
    // instead of the items, in the shape the general writer gives it; nothing for any other
    // text (the general reader decides then). The receipt has no items.
    struct ReceiptHead {
        OperationReceipt receipt;
        qint64 count = 0;
    };
    static std::optional<ReceiptHead> decodeReceiptHead(QByteArrayView bytes, std::string_view countField);

    // Whether `text` is exactly the text appendItem writes for some item (its stored form):
    // such an item is kept in a compact form, appended to `out` (nothing is appended
    // otherwise), which expands to the same text and decodes without fail.
    static bool compactStored(QByteArrayView text, QByteArray& out);
    static bool isStoredForm(QByteArrayView text);
    // False when `compact` is not a whole compact form (damaged bytes read from disk); what
    // was appended then is no item's text.
    static bool expandCompact(QByteArray& out, QByteArrayView compact);
    // Whether `compact` expands, whole, to a text in the stored form: what expandCompact and
    // isStoredForm together say, without writing the text.
    static bool isStoredCompact(QByteArrayView compact);
    // Both at once: when `compact` is what isStoredCompact accepts, writes its text at `to`
    // (room for expandedBound bytes) and gives its length; else -1, with `to` left undefined.
    static qsizetype expandedBound(qsizetype compactSize);
    static qsizetype expandStoredCompact(char* to, QByteArrayView compact);
    // An item kept in either form, for OperationItemList::appendStored; appendReceipt
    // writes an item kept with the second as its text.
    static OperationItemResult decodeCompact(QByteArrayView compact);
    static OperationItemResult decodeStored(QByteArrayView text);
};

} // namespace dozi
