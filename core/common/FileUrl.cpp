#include "common/FileUrl.h"

#include <QList>

#include <optional>
#include <utility>

namespace dozi {

namespace {

// An absolute byte path that standardising leaves as it is: no empty, "." or ".."
// components and no trailing "/" (other than the root itself).
bool isStandardBytes(const QByteArray& path)
{
    if (path.isEmpty() || path.at(0) != '/')
        return false;
    if (path.size() == 1)
        return true;
    qsizetype start = 1;
    for (;;) {
        qsizetype slash = path.indexOf('/', start);
        const qsizetype end = slash < 0 ? path.size() : slash;
        const qsizetype length = end - start;
        if (length == 0)
            return false;
        if (path.at(start) == '.' && (length == 1 || (length == 2 && path.at(start + 1) == '.')))
            return false;
        if (slash < 0)
            return true;
        start = slash + 1;
    }
}

// A name that is one plain component of a path.
bool isPlainComponent(const QByteArray& name)
{
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/');
}

// Resolves "." and ".." and drops empty components of an absolute byte path.
QByteArray standardizedBytes(const QByteArray& path)
{
    if (isStandardBytes(path))
        return path;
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

// A URL with the scheme alone: copying it is cheaper than setting the scheme each time.
const QUrl& fileSchemeUrl()
{
    static const QUrl url = [] {
        QUrl made;
        made.setScheme(QStringLiteral("file"));
        return made;
    }();
    return url;
}

// A file URL whose path is the given standardised byte path.
QUrl urlFromStandardBytes(const QByteArray& path)
{
    QUrl url = fileSchemeUrl();
    url.setPath(QString::fromLatin1(encodePath(path)), QUrl::TolerantMode);
    return url;
}

// The URL's path as text when every character stands for itself: in QUrl's pretty form a
// literal "%" is always written "%25", so a path without "%" holds no escapes and is its own
// decoding. Surrogates are left to the full decoding, which repairs unpaired ones. Empty
// when the path is not that simple.
std::optional<QString> plainPath(const QUrl& url)
{
    QString path = url.path(QUrl::PrettyDecoded);
    if (path.startsWith(QChar(0xFEFF)))
        return std::nullopt; // decoding drops a leading byte-order mark
    for (const QChar c : std::as_const(path)) {
        if (c == QLatin1Char('%') || c.isSurrogate())
            return std::nullopt;
    }
    return path;
}

QByteArray decodedPathBytes(const QUrl& url)
{
    return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
}

} // namespace

bool isValidUtf8(QByteArrayView bytes)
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

QUrl fileUrlFromBytes(const QByteArray& path) { return urlFromStandardBytes(standardizedBytes(path)); }

QUrl fileUrl(const QString& path) { return fileUrlFromBytes(path.toUtf8()); }

QUrl literalFileUrl(const QString& path)
{
    // A URL with the scheme alone, one per thread, copied for each: cheaper than setting the
    // scheme, and threads copying one source at once would each wait for its reference count.
    thread_local const QUrl scheme = [] {
        QUrl url;
        url.setScheme(QStringLiteral("file"));
        return url;
    }();
    QUrl url = scheme;
    url.setPath(path, QUrl::TolerantMode);
    return url;
}

QByteArray pathBytes(const QUrl& url)
{
    if (const std::optional<QString> plain = plainPath(url))
        return plain->toUtf8();
    return decodedPathBytes(url);
}

QString urlPath(const QUrl& url)
{
    if (std::optional<QString> plain = plainPath(url))
        return std::move(*plain);
    return displayPath(decodedPathBytes(url));
}

QByteArray urlNameBytes(const QUrl& url)
{
    const QByteArray path = pathBytes(url);
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? path : path.mid(slash + 1);
}

QString urlName(const QUrl& url)
{
    if (const std::optional<QString> plain = plainPath(url)) {
        const qsizetype slash = plain->lastIndexOf(QLatin1Char('/'));
        QString name = slash < 0 ? *plain : plain->mid(slash + 1);
        // Decoding UTF-8 drops a leading byte-order mark; the name keeps that quirk.
        if (!name.startsWith(QChar(0xFEFF)))
            return name;
    }
    return displayPath(urlNameBytes(url));
}

QUrl parentUrl(const QUrl& url)
{
    const QByteArray path = pathBytes(url);
    const qsizetype slash = path.lastIndexOf('/');
    return fileUrlFromBytes(slash <= 0 ? QByteArray("/") : path.left(slash));
}

QUrl childUrlFromBytes(const QUrl& folder, const QByteArray& name)
{
    QByteArray path = pathBytes(folder);
    // A standardised folder and a plain name make a standardised path as they stand.
    const bool plain = isStandardBytes(path) && isPlainComponent(name);
    if (!path.endsWith('/'))
        path += '/';
    path += name;
    return plain ? urlFromStandardBytes(path) : fileUrlFromBytes(path);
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

QString textOfBytes(const QByteArray& bytes, QString (*stray)(unsigned char byte))
{
    if (isValidUtf8(bytes))
        return QString::fromUtf8(bytes);
    QString text;
    qsizetype i = 0;
    while (i < bytes.size()) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        const qsizetype length = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        if (length > 0 && i + length <= bytes.size() && isValidUtf8(bytes.mid(i, length))) {
            text += QString::fromUtf8(bytes.mid(i, length));
            i += length;
            continue;
        }
        text += stray(c);
        ++i;
    }
    return text;
}

bool isAscii(QByteArrayView bytes)
{
    for (const char c : bytes) {
        if (uchar(c) >= 0x80)
            return false;
    }
    return true;
}

QString nameText(QByteArrayView name)
{
    return isAscii(name) ? QString::fromLatin1(name) : displayPath(name.toByteArray());
}

QString displayPath(const QByteArray& path)
{
    return textOfBytes(path, [](unsigned char c) { return QStringLiteral("%%1").arg(c, 2, 16, QLatin1Char('0')).toUpper(); });
}

namespace {

constexpr char16_t carriedByteBase = 0xDC00;

bool isCarriedByte(const QString& text, qsizetype i)
{
    const QChar c = text[i];
    return c.unicode() >= carriedByteBase + 0x80 && c.unicode() <= carriedByteBase + 0xFF
        && (i == 0 || !text[i - 1].isHighSurrogate());
}

} // namespace

QString nameCarryingBytes(const QByteArray& name)
{
    return textOfBytes(name, [](unsigned char c) { return QString(QChar(char16_t(carriedByteBase + c))); });
}

QByteArray nameBytes(const QString& name)
{
    QByteArray bytes;
    qsizetype run = 0;
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (!isCarriedByte(name, i))
            continue;
        bytes += QStringView(name).mid(run, i - run).toUtf8();
        bytes += char(name[i].unicode() - carriedByteBase);
        run = i + 1;
    }
    return bytes + QStringView(name).mid(run).toUtf8();
}

QString displayPath(const QUrl& url) { return displayPath(pathBytes(url)); }

} // namespace dozi
