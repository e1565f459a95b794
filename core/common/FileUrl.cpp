#include "common/FileUrl.h"

#include <QList>

namespace dozi {

namespace {

// Resolves "." and ".." and drops empty components of an absolute byte path.
QByteArray standardizedBytes(const QByteArray& path)
{
    QList<QByteArray> parts;
    for (const QByteArray& part : path.split('/')) {
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..") {
            if (!parts.isEmpty())
                parts.removeLast();
            continue;
        }
        parts.append(part);
    }
    QByteArray result;
    for (const QByteArray& part : parts)
        result += '/' + part;
    return result.isEmpty() ? QByteArray("/") : result;
}

// Percent-encodes what a URL path cannot hold literally; keeps "/" and valid UTF-8 text
// readable and escapes every other byte.
QByteArray encodePath(const QByteArray& path)
{
    return path.toPercentEncoding("/!$&'()*+,;=:@~-._");
}

} // namespace

bool isValidUtf8(const QByteArray& bytes)
{
    // Strict: no overlong forms, no surrogates, nothing past U+10FFFF, no cut sequence.
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const auto* end = p + bytes.size();
    while (p < end) {
        const unsigned char c = *p;
        int extra;
        unsigned min;
        unsigned cp;
        if (c < 0x80) { ++p; continue; }
        if ((c & 0xE0) == 0xC0) { extra = 1; min = 0x80; cp = c & 0x1F; }
        else if ((c & 0xF0) == 0xE0) { extra = 2; min = 0x800; cp = c & 0x0F; }
        else if ((c & 0xF8) == 0xF0) { extra = 3; min = 0x10000; cp = c & 0x07; }
        else return false;
        if (end - p <= extra)
            return false;
        for (int i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        p += extra + 1;
    }
    return true;
}

QUrl fileUrlFromBytes(const QByteArray& path)
{
    QUrl url;
    url.setScheme(QStringLiteral("file"));
    url.setPath(QString::fromLatin1(encodePath(standardizedBytes(path))), QUrl::TolerantMode);
    return url;
}

QUrl fileUrl(const QString& path) { return fileUrlFromBytes(path.toUtf8()); }

QByteArray pathBytes(const QUrl& url)
{
    return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
}

QString urlPath(const QUrl& url) { return QString::fromUtf8(pathBytes(url)); }

QByteArray urlNameBytes(const QUrl& url)
{
    const QByteArray path = pathBytes(url);
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? path : path.mid(slash + 1);
}

QString urlName(const QUrl& url) { return QString::fromUtf8(urlNameBytes(url)); }

QUrl parentUrl(const QUrl& url)
{
    const QByteArray path = pathBytes(url);
    const qsizetype slash = path.lastIndexOf('/');
    return fileUrlFromBytes(slash <= 0 ? QByteArray("/") : path.left(slash));
}

QUrl childUrlFromBytes(const QUrl& folder, const QByteArray& name)
{
    QByteArray path = pathBytes(folder);
    if (!path.endsWith('/'))
        path += '/';
    return fileUrlFromBytes(path + name);
}

QUrl childUrl(const QUrl& folder, const QString& name) { return childUrlFromBytes(folder, name.toUtf8()); }

QUrl standardized(const QUrl& url) { return fileUrlFromBytes(pathBytes(url)); }

QString urlRecordText(const QUrl& url) { return QString::fromLatin1(url.toEncoded(QUrl::FullyEncoded)); }

bool parseFileUrlRecord(const QString& text, QUrl* out)
{
    const QUrl url = QUrl::fromEncoded(text.toUtf8(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("file") || !url.path().startsWith(QLatin1Char('/')))
        return false;
    *out = url;
    return true;
}

} // namespace dozi
