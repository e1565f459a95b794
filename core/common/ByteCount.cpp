#include "common/ByteCount.h"

#include <QLocale>

namespace dozi {

QString formattedByteCount(qint64 bytes)
{
    QString text = QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
    // The locale names its byte unit in the plural: one byte is "1 byte".
    if (bytes == 1 && text.endsWith(QLatin1String(" bytes")))
        text.chop(1);
    return text;
}

} // namespace dozi
