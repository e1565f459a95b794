#pragma once

#include "common/Result.h"
#include "operations/OperationReceipt.h"

#include <QByteArray>
#include <QByteArrayView>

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
    static void appendReceipt(QByteArray& out, const OperationReceipt& receipt);
    static QByteArray encodeItem(const OperationItemResult& item);

    static Result<OperationItemResult> decodeItem(QByteArrayView bytes);

    // Whether `bytes` is exactly the text appendItem writes for some item: it then decodes
    // without fail (decodeStored), and the item written again gives the same bytes.
    static bool isStoredForm(QByteArrayView bytes);
    static OperationItemResult decodeStored(QByteArrayView bytes);
};

} // namespace dozi
