#include "state/services/IniSettingsFormat.h"

#include <QDataStream>
#include <QStringEncoder>
#include <QVariantList>

#include <algorithm>

namespace dozi::IniSettingsFormat {

namespace {

const QChar keptMark(0x1);

bool isUtf8(QByteArrayView bytes) { return bytes.isValidUtf8(); }

QByteArrayView trimmed(QByteArrayView text)
{
    while (!text.isEmpty() && (text.front() == ' ' || text.front() == '\t'))
        text = text.sliced(1);
    while (!text.isEmpty() && (text.back() == ' ' || text.back() == '\t'))
        text.chop(1);
    return text;
}

// One logical line as QSettings reads it: a quoted part or an escaped line break runs on,
// and a ";" outside quotes starts a comment to the line's end.
struct Line {
    qsizetype start = 0;
    qsizetype end = 0;          // where the line break (or the data) begins
    qsizetype contentEnd = 0;   // where a trailing comment begins, else `end`
    qsizetype equals = -1;      // the first "=" before `contentEnd`
};

bool nextLine(QByteArrayView data, qsizetype& at, Line& line)
{
    if (at >= data.size())
        return false;
    line = Line{at, at, -1, -1};
    bool inQuotes = false;
    qsizetype i = at;
    while (i < data.size()) {
        const char c = data[i];
        if ((c == '\n' || c == '\r') && !inQuotes)
            break;
        if (c == '\\') {
            i += 2;
            continue;
        }
        if (c == '"') {
            inQuotes = !inQuotes;
        } else if (c == '=' && line.equals < 0) {
            line.equals = i;
        } else if (c == ';' && !inQuotes) {
            line.contentEnd = i;
            while (i < data.size() && data[i] != '\n' && data[i] != '\r')
                ++i;
            break;
        }
        ++i;
    }
    line.end = std::min(i, data.size());
    if (line.contentEnd < 0)
        line.contentEnd = line.end;
    at = line.end;
    if (at < data.size() && data[at] == '\r')
        ++at;
    if (at < data.size() && data[at] == '\n')
        ++at;
    return true;
}

bool isHexDigit(char16_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

QString unescapedKey(QByteArrayView key)
{
    const QString decoded = QString::fromUtf8(key);
    QString result;
    qsizetype i = 0;
    while (i < decoded.size()) {
        const char16_t c = decoded[i].unicode();
        if (c == '\\') {
            result += QLatin1Char('/');
            ++i;
            continue;
        }
        if (c != '%' || i == decoded.size() - 1) {
            result += decoded[i++];
            continue;
        }
        qsizetype first = i + 1;
        int digits = 2;
        if (decoded[first] == QLatin1Char('U')) {
            ++first;
            digits = 4;
        }
        bool ok = false;
        const ushort code = first + digits <= decoded.size() ? QStringView(decoded).sliced(first, digits).toUShort(&ok, 16) : 0;
        if (!ok) {
            result += QLatin1Char('%');
            ++i;
            continue;
        }
        result += QChar(code);
        i = first + digits;
    }
    return result;
}

void escapeKey(const QString& key, QByteArray& out)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    for (QChar qc : key) {
        uint c = qc.unicode();
        if (c == '/') {
            out += '\\';
        } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
                   || c == '.') {
            out += char(c);
        } else if (c <= 0xFF) {
            out += '%';
            out += hex[c / 16];
            out += hex[c % 16];
        } else {
            out += "%U";
            char code[4];
            for (int j = 3; j >= 0; --j) {
                code[j] = hex[c % 16];
                c >>= 4;
            }
            out += QByteArrayView(code, 4);
        }
    }
}

void chopTrailingSpaces(QString& text, qsizetype limit)
{
    qsizetype n = text.size();
    while (n > limit && (text[n - 1] == QLatin1Char(' ') || text[n - 1] == QLatin1Char('\t')))
        --n;
    text.truncate(n);
}

void appendCode(QString& text, char32_t code)
{
    if (code > 0xFFFF)
        text += QString::fromUcs4(&code, 1);
    else
        text += QChar(char16_t(code));
}

// A value's text: one text, or a list when an unquoted "," separates parts. The escapes are
// those QSettings writes (\a \b \f \n \r \t \v \" \? \' \\, \x hex, octal).
bool unescapedValue(QByteArrayView text, QString& single, QStringList& list)
{
    bool isList = false;
    bool inQuotes = false;
    bool quoted = false;
    qsizetype i = 0;
    auto skipSpaces = [&] {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
            ++i;
    };
    skipSpaces();
    qsizetype chopLimit = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\\') {
            ++i;
            if (i >= text.size())
                break;
            const char e = text[i++];
            static constexpr char escapes[][2] = {{'a', '\a'}, {'b', '\b'}, {'f', '\f'}, {'n', '\n'},
                                                  {'r', '\r'}, {'t', '\t'}, {'v', '\v'}, {'"', '"'},
                                                  {'?', '?'}, {'\'', '\''}, {'\\', '\\'}};
            bool plain = false;
            for (const auto& escape : escapes)
                if (e == escape[0]) {
                    single += QLatin1Char(escape[1]);
                    plain = true;
                    break;
                }
            if (plain)
                continue;
            if (e == 'x') {
                char32_t code = 0;
                while (i < text.size() && isHexDigit(char16_t(text[i]))) {
                    const char d = text[i++];
                    code = code * 16 + char32_t(d <= '9' ? d - '0' : (d | 0x20) - 'a' + 10);
                }
                appendCode(single, code);
            } else if (e >= '0' && e <= '7') {
                char32_t code = char32_t(e - '0');
                while (i < text.size() && text[i] >= '0' && text[i] <= '7')
                    code = code * 8 + char32_t(text[i++] - '0');
                appendCode(single, code);
            } else if (e == '\n' || e == '\r') {
                if (i < text.size() && (text[i] == '\n' || text[i] == '\r') && text[i] != e)
                    ++i;
            }
            chopLimit = single.size();
            continue;
        }
        if (c == '"') {
            ++i;
            quoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes)
                skipSpaces();
            continue;
        }
        if (c == ',' && !inQuotes) {
            if (!quoted)
                chopTrailingSpaces(single, chopLimit);
            isList = true;
            list.append(single);
            single.clear();
            quoted = false;
            chopLimit = 0;
            ++i;
            skipSpaces();
            continue;
        }
        qsizetype j = i + 1;
        while (j < text.size() && text[j] != '\\' && text[j] != '"' && text[j] != ',')
            ++j;
        single += QString::fromUtf8(text.sliced(i, j - i));
        i = j;
    }
    if (!quoted)
        chopTrailingSpaces(single, chopLimit);
    if (isList)
        list.append(single);
    return isList;
}

QVariant variantFromText(const QString& text)
{
    if (!text.startsWith(QLatin1Char('@')))
        return text;
    if (text.startsWith(QLatin1String("@@")))
        return text.mid(1);
    if (text.endsWith(QLatin1Char(')'))) {
        if (text.startsWith(QLatin1String("@ByteArray(")))
            return QStringView(text).sliced(11).chopped(1).toLatin1();
        if (text.startsWith(QLatin1String("@String(")))
            return QStringView(text).sliced(8).chopped(1).toString();
        if (text == QLatin1String("@Invalid()"))
            return QVariant();
        const bool dateTime = text.startsWith(QLatin1String("@DateTime("));
        if (dateTime || text.startsWith(QLatin1String("@Variant("))) {
            QByteArray bytes = QStringView(text).sliced(dateTime ? 10 : 9).toLatin1();
            QDataStream stream(&bytes, QIODevice::ReadOnly);
            stream.setVersion(dateTime ? QDataStream::Qt_5_6 : QDataStream::Qt_4_0);
            QVariant value;
            stream >> value;
            return value;
        }
    }
    return text;
}

QString textOfVariant(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::UnknownType:
        return QStringLiteral("@Invalid()");
    case QMetaType::QByteArray:
        return QLatin1String("@ByteArray(") + QLatin1String(value.toByteArray()) + QLatin1Char(')');
    case QMetaType::QString:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Bool:
    case QMetaType::Float:
    case QMetaType::Double: {
        QString text = value.toString();
        if (text.contains(QChar::Null))
            return QLatin1String("@String(") + text + QLatin1Char(')');
        if (text.startsWith(QLatin1Char('@')))
            text.prepend(QLatin1Char('@'));
        return text;
    }
    default: {
        const bool dateTime = value.metaType().id() == QMetaType::QDateTime;
        QByteArray bytes;
        {
            QDataStream stream(&bytes, QIODevice::WriteOnly);
            stream.setVersion(dateTime ? QDataStream::Qt_5_6 : QDataStream::Qt_4_0);
            stream << value;
        }
        return QLatin1String(dateTime ? "@DateTime(" : "@Variant(") + QLatin1String(bytes) + QLatin1Char(')');
    }
    }
}

void escapeText(const QString& text, QByteArray& out)
{
    bool needsQuotes = false;
    bool escapeNextIfDigit = false;
    const bool utf8 = !(text.startsWith(QLatin1String("@ByteArray(")) || text.startsWith(QLatin1String("@Variant("))
                        || text.startsWith(QLatin1String("@DateTime(")));
    const qsizetype start = out.size();
    QStringEncoder encoder(QStringEncoder::Utf8);
    for (QChar qc : text) {
        const uint c = qc.unicode();
        if (c == ';' || c == ',' || c == '=')
            needsQuotes = true;
        if (escapeNextIfDigit && isHexDigit(char16_t(c))) {
            out += "\\x" + QByteArray::number(c, 16);
            continue;
        }
        escapeNextIfDigit = false;
        switch (c) {
        case '\0': out += "\\0"; escapeNextIfDigit = true; break;
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        case '"':
        case '\\':
            out += '\\';
            out += char(c);
            break;
        default:
            if (c <= 0x1F || (c >= 0x7F && !utf8)) {
                out += "\\x" + QByteArray::number(c, 16);
                escapeNextIfDigit = true;
            } else if (utf8) {
                out += QByteArray(encoder(QStringView(&qc, 1)));
            } else {
                out += char(c);
            }
        }
    }
    if (needsQuotes || (start < out.size() && (out.at(start) == ' ' || out.back() == ' '))) {
        out.insert(start, '"');
        out += '"';
    }
}

void escapeValue(const QVariant& value, QByteArray& out)
{
    const bool list = value.metaType().id() == QMetaType::QStringList
                      || (value.metaType().id() == QMetaType::QVariantList && value.toList().size() != 1);
    if (!list) {
        escapeText(textOfVariant(value), out);
        return;
    }
    const QVariantList items = value.toList();
    if (items.isEmpty()) {
        out += "@Invalid()";
        return;
    }
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i > 0)
            out += ", ";
        escapeText(textOfVariant(items[i]), out);
    }
}

QVariant valueOfText(QByteArrayView text)
{
    QString single;
    QStringList list;
    if (!unescapedValue(text, single, list))
        return variantFromText(single);
    QVariantList values;
    bool allText = true;
    for (const QString& item : list) {
        values.append(variantFromText(item));
        allText = allText && values.back().metaType().id() == QMetaType::QString;
    }
    if (allText)
        return list;
    return values;
}

QString sectionOf(QByteArrayView name)
{
    const QByteArrayView section = trimmed(name);
    if (section.compare("general", Qt::CaseInsensitive) == 0)
        return {};
    if (section.compare("%general", Qt::CaseInsensitive) == 0)
        return QString::fromUtf8(section.sliced(1));
    return unescapedKey(section);
}

} // namespace

QSettings::Format format()
{
    static const QSettings::Format registered =
        QSettings::registerFormat(QStringLiteral("conf"), &IniSettingsFormat::read, &IniSettingsFormat::write);
    return registered;
}

bool isKeptLineKey(const QString& key) { return key.startsWith(keptMark); }

bool isKeptValue(const QVariant& value) { return value.metaType() == QMetaType::fromType<KeptSettingsLine>(); }

bool read(QIODevice& device, QSettings::SettingsMap& map)
{
    const QByteArray all = device.readAll();
    QByteArrayView data(all);
    if (data.startsWith("\xEF\xBB\xBF"))
        data = data.sliced(3);
    // Text with a NUL byte is no settings file: another program's file, or one cut by a crash.
    if (data.contains('\0'))
        return false;
    QString section;
    qsizetype kept = 0;
    auto keep = [&](QByteArrayView text) {
        map.insert(keptMark + QStringLiteral("%1").arg(kept++, 6, 10, QLatin1Char('0')),
                   QVariant::fromValue(KeptSettingsLine{section, text.toByteArray()}));
    };
    qsizetype at = 0;
    Line line;
    while (nextLine(data, at, line)) {
        const QByteArrayView raw = data.sliced(line.start, line.end - line.start);
        const QByteArrayView content = trimmed(data.sliced(line.start, line.contentEnd - line.start));
        if (content.isEmpty()) {
            if (!trimmed(raw).isEmpty())
                keep(raw);  // a ";" comment
            continue;
        }
        if (content.front() == '#') {
            keep(raw);
            continue;
        }
        if (content.front() == '[') {
            const qsizetype close = content.indexOf(']');
            if (close < 0)
                return false;
            section = sectionOf(content.sliced(1, close - 1));
            continue;
        }
        const QByteArrayView key = line.equals < 0 ? QByteArrayView() : trimmed(data.sliced(line.start, line.equals - line.start));
        if (key.isEmpty() || !isUtf8(key)) {
            keep(raw);
            continue;
        }
        const QString name = (section.isEmpty() ? QString() : section + QLatin1Char('/')) + unescapedKey(key);
        const QByteArrayView value = data.sliced(line.equals + 1, line.contentEnd - line.equals - 1);
        if (isUtf8(value))
            map.insert(name, valueOfText(value));
        else
            map.insert(name, QVariant::fromValue(KeptSettingsLine{section, raw.toByteArray()}));
    }
    return true;
}

bool write(QIODevice& device, const QSettings::SettingsMap& map)
{
    struct Section {
        QList<QByteArray> kept;
        QList<std::pair<QString, QVariant>> keys;
    };
    QMap<QString, Section> sections;
    sections.insert(QString(), Section());
    for (auto entry = map.begin(); entry != map.end(); ++entry) {
        if (isKeptLineKey(entry.key())) {
            const KeptSettingsLine line = entry.value().value<KeptSettingsLine>();
            sections[line.section].kept.append(line.text);
            continue;
        }
        const qsizetype slash = entry.key().indexOf(QLatin1Char('/'));
        const QString section = slash < 0 ? QString() : entry.key().left(slash);
        sections[section].keys.append({slash < 0 ? entry.key() : entry.key().mid(slash + 1), entry.value()});
    }
    QByteArray text;
    for (auto section = sections.begin(); section != sections.end(); ++section) {
        if (section->kept.isEmpty() && section->keys.isEmpty())
            continue;
        if (!text.isEmpty())
            text += '\n';
        if (section.key().isEmpty()) {
            text += "[General]";
        } else if (section.key().compare(QLatin1String("general"), Qt::CaseInsensitive) == 0) {
            text += "[%General]";
        } else {
            text += '[';
            escapeKey(section.key(), text);
            text += ']';
        }
        text += '\n';
        for (const QByteArray& line : std::as_const(section->kept))
            text += line + '\n';
        for (const auto& [key, value] : std::as_const(section->keys)) {
            if (isKeptValue(value)) {
                text += value.value<KeptSettingsLine>().text + '\n';
                continue;
            }
            escapeKey(key, text);
            text += '=';
            escapeValue(value, text);
            text += '\n';
        }
    }
    return device.write(text) == text.size();
}

} // namespace dozi::IniSettingsFormat
