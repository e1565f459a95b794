#include "common/ShownName.h"

#include "common/FileUrl.h"

namespace dozi {

QString displayName(const QByteArray& bytes)
{
    if (isValidUtf8(bytes))
        return QString::fromUtf8(bytes);
    QString shown;
    qsizetype i = 0;
    while (i < bytes.size()) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        const qsizetype length = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        if (length > 0 && i + length <= bytes.size() && isValidUtf8(bytes.mid(i, length))) {
            shown += QString::fromUtf8(bytes.mid(i, length));
            i += length;
            continue;
        }
        shown += QChar(0xFFFD);
        ++i;
    }
    return shown + QStringLiteral(" (invalid encoding)");
}

QString shownName(const QUrl& url)
{
    const QString name = urlName(url);
    // Only a name with a stray byte is shown as "%XX" by urlName.
    if (!name.contains(QLatin1Char('%')))
        return name;
    const QByteArray bytes = urlNameBytes(url);
    return isValidUtf8(bytes) ? name : displayName(bytes);
}

QString shownPath(const QUrl& url)
{
    const QString path = urlPath(url);
    if (!path.contains(QLatin1Char('%')))
        return path;
    const QByteArray bytes = pathBytes(url);
    return isValidUtf8(bytes) ? path : displayName(bytes);
}

} // namespace dozi
