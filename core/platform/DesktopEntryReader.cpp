/*
 * Turns the bytes of a desktop entry into key and value pairs in a single pass over its lines.
 * Bytes that are not valid UTF-8 or hold a NUL are refused whole, and two flags then track whether
 * the current line belongs to the wanted group and whether that group was found. Values go through
 * the escape decoder last, after the line has been split and trimmed.
 */
#include "platform/DesktopEntryReader.h"

#include "common/FileUrl.h"

#include <QStringList>

namespace dozi {

namespace {

// One left-to-right pass, so a decoded backslash never starts another escape: "a\sb" becomes "a
// b", while "a\\sb" becomes "a\sb". An unknown escape such as "\;" keeps its backslash, as does a
// lone one at the end.
QString unescaped(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c != u'\\' || i + 1 == value.size()) {
            out += c;
            continue;
        }
        const QChar next = value.at(++i);
        switch (next.unicode()) {
        case u's': out += u' '; break;
        case u'n': out += u'\n'; break;
        case u't': out += u'\t'; break;
        case u'r': out += u'\r'; break;
        case u'\\': out += u'\\'; break;
        default: out += c; out += next; break;
        }
    }
    return out;
}

} // namespace

Result<std::vector<std::pair<QString, QString>>> DesktopEntryReader::read(QByteArrayView bytes)
{
    const QByteArray data = bytes.toByteArray();
    if (!isValidUtf8(data) || data.contains('\0'))
        return Error::unsupported(QStringLiteral("The desktop entry could not be read."));
    const QStringList lines = QString::fromUtf8(data).split(u'\n');
    std::vector<std::pair<QString, QString>> values;
    bool inGroup = false;
    bool seenGroup = false;
    for (QString line : lines) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(u'#'))
            continue;
        // Tested before the group check below, because any other heading has to end the wanted
        // group.
        if (trimmed.startsWith(u'[') && trimmed.endsWith(u']')) {
            // Only the first "[Desktop Entry]" group counts; a repeated one is another group.
            inGroup = !seenGroup && trimmed == QLatin1String("[Desktop Entry]");
            seenGroup = seenGroup || inGroup;
            continue;
        }
        if (!inGroup)
            continue;
        // The first "=" splits the line, so "Exec=env A=1" gives the value "env A=1". Both no "="
        // (-1) and an empty key (0) are skipped.
        const qsizetype equals = line.indexOf(u'=');
        if (equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed();
        if (key.isEmpty() || key.contains(u'['))
            continue;
        // Trimming comes before decoding, so a leading "\s" survives as a real space. Repeated
        // keys are all kept, in file order.
        values.emplace_back(key, unescaped(line.mid(equals + 1).trimmed()));
    }
    // A group that is present but empty is a success with no pairs.
    if (!seenGroup)
        return Error::unsupported(QStringLiteral("The desktop entry has no [Desktop Entry] group."));
    return values;
}

} // namespace dozi
