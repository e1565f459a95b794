#include "common/ByteCount.h"

#include <QLocale>

namespace dozi {

QString formattedByteCount(qint64 bytes) { return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat); }

} // namespace dozi
