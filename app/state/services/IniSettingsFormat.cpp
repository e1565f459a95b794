/*
 * Reads and writes settings files in the INI dialect of QSettings while keeping the text of lines
 * that did not change. `read` cuts the bytes into lines, turns each key line into a map entry, and
 * stores the whole file in the map under a marked key. `write` parses that stored copy again and
 * merges the map's values into it; without a usable copy it writes the settings afresh. The
 * escaping and unescaping helpers come in pairs and must stay in step, or a value would change on
 * its way through the file.
 */
#include "state/services/IniSettingsFormat.h"

#include <QDataStream>
#include <QStringEncoder>
#include <QVariantList>

#include <algorithm>

namespace dozi::IniSettingsFormat {

namespace {

// Keys in the map that begin with this character are bookkeeping, not settings; both ways of
// writing skip them.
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

// One line of the file: a trailing "\" runs it on to the next one (a quoted part never
// does), and a ";" outside a closed quoted part starts a comment to the line's end.
struct Line {
    qsizetype start = 0;
    qsizetype end = 0;          // where the line break (or the data) begins
    qsizetype next = 0;         // where the next line begins, after the line break
    qsizetype contentEnd = 0;   // where a trailing comment begins, else `end`
    qsizetype equals = -1;      // the first "=" before `contentEnd`
};

// The first '"' at or after `from` (an escaped one aside), or -1.
qsizetype nextQuote(QByteArrayView data, qsizetype from, qsizetype end)
{
    for (qsizetype i = from; i < end; ++i) {
        if (data[i] == '\\')
            ++i;
        else if (data[i] == '"')
            return i;
    }
    return -1;
}

bool nextLine(QByteArrayView data, qsizetype& at, Line& line)
{
    if (at >= data.size())
        return false;
    // `contentEnd` starts at -1 to mean that no comment has been found yet; the scan below stops
    // as soon as it is set.
    line = Line{at, at, at, -1, -1};
    qsizetype i = at;
    while (i < data.size() && data[i] != '\n' && data[i] != '\r') {
        if (data[i] == '\\' && i + 1 < data.size()) {
            // An escaped line break (of either kind, or both) continues the line.
            i += data[i + 1] == '\r' && i + 2 < data.size() && data[i + 2] == '\n' ? 3 : 2;
            continue;
        }
        ++i;
    }
    line.end = i;
    // Traced on `a="x;y" ; note`: the first "=" is at 1, the closed quoted part from 2 to 6 is
    // jumped over together with its ";", and the ";" at 8 becomes `contentEnd`.
    for (qsizetype c = at; c < line.end && line.contentEnd < 0; ++c) {
        if (data[c] == '\\') {
            ++c;
        } else if (data[c] == '"') {
            // A quote that is not closed on its line is a character of the line.
            const qsizetype close = nextQuote(data, c + 1, line.end);
            if (close >= 0)
                c = close;
        } else if (data[c] == '=' && line.equals < 0) {
            line.equals = c;
        } else if (data[c] == ';') {
            line.contentEnd = c;
        }
    }
    if (line.contentEnd < 0)
        line.contentEnd = line.end;
    at = line.end;
    // A "\r\n" pair counts as one line break, and a break at the end of the data opens no further
    // empty line.
    if (at < data.size() && data[at] == '\r')
        ++at;
    if (at < data.size() && data[at] == '\n')
        ++at;
    line.next = at;
    return true;
}

bool isHexDigit(char16_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Turns a key of the file into its map form: "\" becomes "/", "%41" becomes "A" and "%U20AC"
// becomes "€". A "%" without valid hex digits after it stays a plain "%".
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
        // The length check comes first because `sliced` must not run past the end; a key that ends
        // in "%4" leaves `ok` false and keeps its "%".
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

// The inverse of `unescapedKey`: "é" (0xE9) is written as "%E9" and "€" as "%U20AC". It works by
// UTF-16 unit, so a character beyond U+FFFF becomes two "%U" groups, which join again when read.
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
            // The digits are filled from the last to the first, as each step takes the lowest four
            // bits of `c`.
            for (int j = 3; j >= 0; --j) {
                code[j] = hex[c % 16];
                c >>= 4;
            }
            out += QByteArrayView(code, 4);
        }
    }
}

// Drops spaces and tabs at the end of `text` but leaves its first `limit` characters alone, so a
// caller can protect a space that was written as an escape.
void chopTrailingSpaces(QString& text, qsizetype limit)
{
    qsizetype n = text.size();
    while (n > limit && (text[n - 1] == QLatin1Char(' ') || text[n - 1] == QLatin1Char('\t')))
        --n;
    text.truncate(n);
}

void appendCode(QString& text, char32_t code)
{
    // Codes above U+FFFF need two UTF-16 units, which `fromUcs4` produces.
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
                // Hex digits are taken for as long as they come, with no fixed length; this is why
                // `escapeText` also escapes a hex digit that follows such an escape.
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
                // An escaped line break adds nothing to the value, and a two-byte break is skipped
                // as one.
                if (i < text.size() && (text[i] == '\n' || text[i] == '\r') && text[i] != e)
                    ++i;
            }
            // Moving the limit up protects what a numeric escape produced: `a\x20` followed by two
            // plain spaces gives "a" with one space.
            chopLimit = single.size();
            continue;
        }
        // A quote opens a quoted part just when a later one closes it, which is the rule
        // `nextLine` applies too, so both agree on where a "," or ";" is plain text.
        if (c == '"' && (inQuotes || nextQuote(text, i + 1, text.size()) >= 0)) {
            ++i;
            quoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes)
                skipSpaces();
            continue;
        }
        if (c == '"') {
            // Not closed: a character of the value.
            single += QLatin1Char('"');
            ++i;
            continue;
        }
        if (c == ',' && !inQuotes) {
            if (!quoted)
                chopTrailingSpaces(single, chopLimit);
            isList = true;
            list.append(single);
            single.clear();
            // Quoting and the chop limit belong to one part, so each comma starts them over.
            quoted = false;
            chopLimit = 0;
            ++i;
            skipSpaces();
            continue;
        }
        // The run takes the byte at `i` unchecked, so a comma inside quotes is read as text and
        // the loop moves on. It ends at an ASCII byte or the end of the text, so the cut does not
        // fall inside a UTF-8 character.
        qsizetype j = i + 1;
        while (j < text.size() && text[j] != '\\' && text[j] != '"' && text[j] != ',')
            ++j;
        single += QString::fromUtf8(text.sliced(i, j - i));
        i = j;
    }
    if (!quoted)
        chopTrailingSpaces(single, chopLimit);
    // The last part has no comma after it, so it is added here; `a,` gives two parts, the second
    // one empty.
    if (isList)
        list.append(single);
    return isList;
}

// Turns unescaped text into a typed value by its "@" prefix. A doubled "@" marks plain text that
// begins with one: "@@home" is read as "@home". Text with another prefix, or without the closing
// ")", is returned unchanged.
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
            // The closing ")" stays at the end of the bytes; the stream reads as much as the value
            // needs and leaves it.
            QByteArray bytes = QStringView(text).sliced(dateTime ? 10 : 9).toLatin1();
            QDataStream stream(&bytes, QIODevice::ReadOnly);
            // The version must be the one `textOfVariant` wrote with, since the byte layout
            // depends on it.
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
        // Each byte becomes one character from U+0000 to U+00FF, and `toLatin1` turns it back into
        // that byte when read.
        return QLatin1String("@ByteArray(") + QLatin1String(value.toByteArray()) + QLatin1Char(')');
    case QMetaType::QString:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Bool:
    case QMetaType::Float:
    case QMetaType::Double: {
        // Numbers and booleans are written as plain text and carry no type, so 42 comes back as
        // the text "42".
        QString text = value.toString();
        // Text with a null character gets the `@String(...)` form. Other text that begins with "@"
        // gets a second "@", so that it is not taken for a typed value.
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
    // These prefixes mark text whose characters stand for raw bytes, so those from 0x7F up are
    // written as hex escapes and not as UTF-8. Plain text does not match here, because
    // `textOfVariant` has put a second "@" before it.
    const bool utf8 = !(text.startsWith(QLatin1String("@ByteArray(")) || text.startsWith(QLatin1String("@Variant("))
                        || text.startsWith(QLatin1String("@DateTime(")));
    const qsizetype start = out.size();
    // One encoder serves the whole text because it keeps state: the first half of a surrogate pair
    // waits in it until the second half arrives, and the two come out as one UTF-8 character.
    QStringEncoder encoder(QStringEncoder::Utf8);
    for (QChar qc : text) {
        const uint c = qc.unicode();
        if (c == ';' || c == ',' || c == '=')
            needsQuotes = true;
        // The reader takes each hex digit that follows `\x`, so a character after an escape is
        // escaped too if it could be read as one. The characters 0x01 and "a" become `\x1\x61`;
        // written as `\x1a` they would be read back as the one code 0x1A.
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
    // Quotes stop the reader from splitting the text, cutting it at a ";" or trimming spaces at
    // its ends. The opening one goes in at `start`, because `out` already holds the key and any
    // earlier list items. The size check covers empty text, for which `out.at(start)` would be out
    // of range.
    if (needsQuotes || (start < out.size() && (out.at(start) == ' ' || out.back() == ' '))) {
        out.insert(start, '"');
        out += '"';
    }
}

void escapeValue(const QVariant& value, QByteArray& out)
{
    // A QVariantList with a single item is not written as a list: without a comma it would be read
    // as that item alone, so `textOfVariant` serialises it whole as `@Variant(...)`.
    const bool list = value.metaType().id() == QMetaType::QStringList
                      || (value.metaType().id() == QMetaType::QVariantList && value.toList().size() != 1);
    if (!list) {
        escapeText(textOfVariant(value), out);
        return;
    }
    const QVariantList items = value.toList();
    // An empty list has no text of its own, so it is stored as `@Invalid()` and comes back as an
    // invalid QVariant.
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

// Text without a separating comma gives one value. A list comes back as a QStringList when every
// part is text, and as a QVariantList as soon as one part has another type, as in `a, @Invalid()`.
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

// Gives the section name used in map keys. `[General]`, in any letter case, stands for keys
// without a section, so a section that is really called that is written as `[%General]` and read
// here by dropping the "%".
QString sectionOf(QByteArrayView name)
{
    const QByteArrayView section = trimmed(name);
    if (section.compare("general", Qt::CaseInsensitive) == 0)
        return {};
    if (section.compare("%general", Qt::CaseInsensitive) == 0)
        return QString::fromUtf8(section.sliced(1));
    return unescapedKey(section);
}

// What one line of the file is.
struct FileLine {
    enum class Kind { kept, section, key };
    Kind kind = Kind::kept;
    Line line;
    QString section;  // the section it stands in (for a section line, the one it opens)
    QString name;     // a key line's full key
};

struct ParsedFile {
    bool byteOrderMark = false;
    QByteArray text;  // without the byte-order mark
    std::vector<FileLine> lines;
};

// False for a file this format cannot read: a section line without "]".
bool parse(const QByteArray& all, ParsedFile& file)
{
    file.byteOrderMark = all.startsWith("\xEF\xBB\xBF");
    file.text = file.byteOrderMark ? all.sliced(3) : all;
    const QByteArrayView data(file.text);
    QString section;
    qsizetype at = 0;
    Line line;
    while (nextLine(data, at, line)) {
        // The line starts out as `kept`, so blank lines, comments and lines without a "=" stay in
        // `lines` and can be written back.
        FileLine parsed{FileLine::Kind::kept, line, section, QString()};
        const QByteArrayView content = trimmed(data.sliced(line.start, line.contentEnd - line.start));
        if (!content.isEmpty() && content.front() == '[') {
            const qsizetype close = content.indexOf(']');
            if (close < 0)
                return false;
            section = sectionOf(content.sliced(1, close - 1));
            parsed.kind = FileLine::Kind::section;
            parsed.section = section;
        } else if (!content.isEmpty() && content.front() != '#' && line.equals >= 0) {
            const QByteArrayView key = trimmed(data.sliced(line.start, line.equals - line.start));
            // A key that is not text stays a line of the file and names no setting.
            if (!key.isEmpty() && isUtf8(key) && !key.contains('\0')) {
                parsed.kind = FileLine::Kind::key;
                // In section `s` the key `a\b` gets the full name "s/a/b"; keys under `[General]`
                // or before the first section get no prefix.
                parsed.name = (section.isEmpty() ? QString() : section + QLatin1Char('/')) + unescapedKey(key);
            }
        }
        file.lines.push_back(std::move(parsed));
    }
    return true;
}

QByteArrayView rawLine(const ParsedFile& file, const Line& line)
{
    return QByteArrayView(file.text).sliced(line.start, line.end - line.start);
}

// A key line's value: its text, or the line kept as it is when the value is not text.
QVariant valueOfLine(const ParsedFile& file, const FileLine& key)
{
    const QByteArrayView data(file.text);
    // The value ends at `contentEnd`, so a trailing comment is not part of it.
    const QByteArrayView value = data.sliced(key.line.equals + 1, key.line.contentEnd - key.line.equals - 1);
    if (isUtf8(value) && !value.contains('\0'))
        return valueOfText(value);
    // The kept line runs to its `end`, comment included, because `keyLine` writes it back as the
    // whole line.
    return QVariant::fromValue(KeptSettingsLine{key.section, rawLine(file, key.line).toByteArray()});
}

// The line that states `key` (without its section) with `value`.
QByteArray keyLine(const QString& key, const QVariant& value)
{
    // A kept value already holds its whole line with the key in it, so `key` is not used here.
    if (isKeptValue(value))
        return value.value<KeptSettingsLine>().text;
    QByteArray text;
    escapeKey(key, text);
    text += '=';
    escapeValue(value, text);
    return text;
}

QByteArray sectionLine(const QString& section)
{
    if (section.isEmpty())
        return "[General]";
    // The counterpart of `sectionOf`: without the "%" the header would be read as the one for keys
    // without a section.
    if (section.compare(QLatin1String("general"), Qt::CaseInsensitive) == 0)
        return "[%General]";
    QByteArray text = "[";
    escapeKey(section, text);
    return text + ']';
}

// A key of the map split into its section and its key within the section.
std::pair<QString, QString> splitKey(const QString& key)
{
    // The first slash alone splits: "a/b/c" is the key "b/c" in section "a", which `escapeKey`
    // then writes as `b\c`.
    const qsizetype slash = key.indexOf(QLatin1Char('/'));
    return slash < 0 ? std::pair(QString(), key) : std::pair(key.left(slash), key.mid(slash + 1));
}

// Under this key the map carries the file's bytes as they were read. It must stand after
// `keptMark`, since objects at namespace scope in one source file are initialised in order.
const QString layoutKey = keptMark + QStringLiteral("file");

// The settings written afresh, in QSettings' own layout: [General] first, then the sections.
QByteArray freshText(const QSettings::SettingsMap& map)
{
    // QMap keeps its keys sorted and the empty section name comes first, which puts `[General]` at
    // the top.
    QMap<QString, QByteArray> sections;
    for (auto entry = map.begin(); entry != map.end(); ++entry) {
        if (isKeptLineKey(entry.key()))
            continue;
        const auto [section, key] = splitKey(entry.key());
        sections[section] += keyLine(key, entry.value()) + '\n';
    }
    QByteArray text;
    for (auto section = sections.begin(); section != sections.end(); ++section) {
        if (!text.isEmpty())
            text += '\n';
        text += sectionLine(section.key()) + '\n' + section.value();
    }
    return text;
}

// The file as it was read with the map's values in it: every line stays byte for byte, in
// its place, except the line of a key whose value changed (written anew where it stood) or
// that is gone; new keys follow the last line of their section.
QByteArray keptText(const ParsedFile& file, const QSettings::SettingsMap& map)
{
    // Added text uses the first line break found in the file, so a file with "\r\n" gets no mixed
    // endings from it; "\n" serves when the file has none.
    QByteArray lineBreak = "\n";
    for (const FileLine& line : file.lines)
        if (line.line.next > line.line.end) {
            lineBreak = file.text.sliced(line.line.end, line.line.next - line.line.end);
            break;
        }
    // Where each key is read from (its last line), and after which line each section takes new keys.
    QHash<QString, size_t> lastLine;
    QHash<QString, size_t> sectionEnd;
    bool anySection = false;
    for (size_t i = 0; i < file.lines.size(); ++i) {
        const FileLine& line = file.lines[i];
        if (line.kind == FileLine::Kind::key) {
            // Insert replaces the earlier index, so the last of several lines with the same key
            // counts, just as it does in `read`.
            lastLine.insert(line.name, i);
            sectionEnd.insert(line.section, i);
        } else if (line.kind == FileLine::Kind::section) {
            anySection = true;
            // A key line outranks a section line: a repeated header moves the section's place just
            // while no key of that section has been seen.
            if (!sectionEnd.contains(line.section) || file.lines[sectionEnd[line.section]].kind == FileLine::Kind::section)
                sectionEnd.insert(line.section, i);
        }
    }
    // A file without sections is all one: the first.
    if (!anySection && !file.lines.empty() && !sectionEnd.contains(QString()))
        sectionEnd.insert(QString(), file.lines.size() - 1);
    QHash<size_t, QByteArray> added;
    QMap<QString, QByteArray> newSections;
    for (auto entry = map.begin(); entry != map.end(); ++entry) {
        // A key is new when no line of the file states it.
        if (isKeptLineKey(entry.key()) || lastLine.contains(entry.key()))
            continue;
        const auto [section, key] = splitKey(entry.key());
        if (sectionEnd.contains(section))
            added[sectionEnd[section]] += keyLine(key, entry.value()) + lineBreak;
        else
            newSections[section] += keyLine(key, entry.value()) + lineBreak;
    }

    QByteArray text = file.byteOrderMark ? QByteArray("\xEF\xBB\xBF") : QByteArray();
    text.reserve(file.text.size() + 256);
    for (size_t i = 0; i < file.lines.size(); ++i) {
        const FileLine& line = file.lines[i];
        // Runs to `next`, not `end`, so that the line's own break is copied with it.
        const QByteArrayView lineText = QByteArrayView(file.text).sliced(line.line.start, line.line.next - line.line.start);
        const bool ended = line.line.next > line.line.end;
        if (line.kind == FileLine::Kind::key) {
            const auto value = map.constFind(line.name);
            if (value == map.constEnd())
                continue;  // removed: every line of it goes
            // A key stated twice is read from its last line; the earlier one stays as it is.
            if (lastLine.value(line.name) == i && value.value() != valueOfLine(file, line)) {
                text += keyLine(splitKey(line.name).second, value.value());
                // A last line that had no line break is rewritten without one.
                text += ended ? file.text.sliced(line.line.end, line.line.next - line.line.end) : QByteArray();
            } else {
                text += lineText;
            }
        } else {
            text += lineText;
        }
        if (const auto more = added.constFind(i); more != added.constEnd()) {
            // The file's last line may lack a line break; without this check the added key would
            // run on from it.
            if (!text.endsWith('\n') && !text.endsWith('\r'))
                text += lineBreak;
            text += *more;
        }
    }
    // Sections the file does not have go to the end, sorted by name, each under a header of its
    // own. The check keeps the first header from running on from an unfinished last line.
    for (auto section = newSections.begin(); section != newSections.end(); ++section) {
        if (!text.isEmpty() && !text.endsWith('\n') && !text.endsWith('\r'))
            text += lineBreak;
        text += sectionLine(section.key()) + lineBreak + section.value();
    }
    return text;
}

} // namespace

// The format to pass to QSettings, registered on the first call. Each registration would create
// another format, so the static keeps the process to one.
QSettings::Format format()
{
    static const QSettings::Format registered =
        QSettings::registerFormat(QStringLiteral("conf"), &IniSettingsFormat::read, &IniSettingsFormat::write);
    return registered;
}

bool isKeptLineKey(const QString& key) { return key.startsWith(keptMark); }

// Compares the stored type itself and tries no conversion, so text that looks like a kept line
// does not count as one.
bool isKeptValue(const QVariant& value) { return value.metaType() == QMetaType::fromType<KeptSettingsLine>(); }

// Fills `map` from the file; a later line with the same key replaces an earlier one. On a failed
// parse it returns false before anything is inserted.
bool read(QIODevice& device, QSettings::SettingsMap& map)
{
    const QByteArray all = device.readAll();
    ParsedFile file;
    if (!parse(all, file))
        return false;
    for (const FileLine& line : file.lines)
        if (line.kind == FileLine::Kind::key)
            map.insert(line.name, valueOfLine(file, line));
    // The file as read, so that writing keeps every line this version does not use.
    map.insert(layoutKey, all);
    return true;
}

// Works from the file copy that `read` left in the map, so a map without that entry loses the old
// layout. An empty copy has no lines to merge into and leads to fresh text as well, which gives
// the new file its section headers. A short write returns false.
bool write(QIODevice& device, const QSettings::SettingsMap& map)
{
    ParsedFile file;
    const auto layout = map.constFind(layoutKey);
    const bool kept = layout != map.constEnd() && parse(layout->toByteArray(), file) && !file.lines.empty();
    const QByteArray text = kept ? keptText(file, map) : freshText(map);
    return device.write(text) == text.size();
}

} // namespace dozi::IniSettingsFormat
