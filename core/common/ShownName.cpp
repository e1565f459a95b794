#include "common/ShownName.h"

#include "common/FileUrl.h"

namespace dozi {

namespace {

QString replacement(unsigned char) { return QString(QChar(0xFFFD)); }

} // namespace

QString displayName(const QByteArray& bytes)
{
    if (isValidUtf8(bytes))
        return QString::fromUtf8(bytes);
    return textOfBytes(bytes, replacement) + QStringLiteral(" (invalid encoding)");
}

QString withVisibleControls(const QString& name)
{
    QString shown = name;
    for (QChar& c : shown) {
        // Line breaks and tabs, the controls a name may well hold, as symbols that common fonts
        // carry (few carry the control pictures).
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            c = QChar(char16_t(0x23CE));
        else if (c == QLatin1Char('\t'))
            c = QChar(char16_t(0x21E5));
        else if (c.unicode() < 0x20)
            c = QChar(char16_t(0x2400 + c.unicode()));
        else if (c.unicode() == 0x7F)
            c = QChar(char16_t(0x2421));
    }
    return shown;
}

QString editableName(const QByteArray& bytes) { return textOfBytes(bytes, replacement); }

Result<QString> typedName(const QByteArray& original, const QString& typed)
{
    if (isValidUtf8(original))
        return typed;
    // Shown and carried forms have one character for each character or stray byte, so what the
    // edit left alone at the start and the end lines up with the original's bytes.
    const QString shown = editableName(original);
    const QString carried = nameCarryingBytes(original);
    qsizetype prefix = 0;
    while (prefix < shown.size() && prefix < typed.size() && shown[prefix] == typed[prefix])
        ++prefix;
    qsizetype suffix = 0;
    while (suffix < shown.size() - prefix && suffix < typed.size() - prefix
           && shown[shown.size() - 1 - suffix] == typed[typed.size() - 1 - suffix])
        ++suffix;
    const QStringView middle = QStringView(typed).mid(prefix, typed.size() - prefix - suffix);
    if (middle.contains(QChar(0xFFFD)))
        return Error::invalid(QStringLiteral("The new name has “\uFFFD” where the original name has none. “\uFFFD” "
                                             "stands for a byte that cannot be shown; type the name without it."));
    QString name = carried.left(prefix);
    name += middle;
    name += carried.right(suffix);
    return name;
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
