#pragma once

#include "common/FileUrl.h"

#include <QString>
#include <QUrl>

namespace dozi {

// A path as a key: its text where it is UTF-8 (urlPath), else "%" and its bytes
// percent-encoded, "%" itself included. The shown form of a stray byte ("%E9") is also a name
// someone may type, so keys that must tell two items apart use this: a text path starts with
// "/", never with "%", and the encoding keeps every byte.
inline QString pathKey(const QUrl& url)
{
    QString text = urlPath(url);
    if (!text.contains(QLatin1Char('%')))
        return text;
    const QByteArray bytes = pathBytes(url);
    if (isValidUtf8(bytes))
        return text;
    return QLatin1Char('%') + QString::fromLatin1(bytes.toPercentEncoding("/"));
}

} // namespace dozi
