/*
 * Splits the text of a JSON object or array into its top-level entries and joins entries back into
 * one text. Qt's parser first proves the text valid; a small scanner then walks the same bytes to
 * find where each entry starts and ends, since a parsed value no longer holds its original
 * spelling. Decoding sorts the entries into readable and refused ones, so it has to run before
 * write, which copies the refused ones from their stored bytes.
 */
#include "storage/RecordEntries.h"

#include "common/JsonRecord.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

namespace dozi {

namespace {

Error unreadableRecord()
{
    return Error::json(QStringLiteral("The data couldn’t be read because it isn’t in the correct format."));
}

// Walks text already known to be valid JSON, finding where each value ends.
class Scanner {
public:
    explicit Scanner(const QByteArray& text) : text_(text) {}

    // The JSON reader passes over a UTF-8 byte-order mark; entries are found after it too.
    void skipByteOrderMark()
    {
        if (text_.startsWith("\xEF\xBB\xBF"))
            at_ = 3;
    }

    void skipSpace()
    {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
            ++at_;
    }
    // The NUL given at the end of the text is what lets the loop in read stop there.
    char peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }
    void take() { ++at_; }
    qsizetype at() const { return at_; }

    void skipString()
    {
        ++at_;  // the opening quote
        // A backslash takes the next character with it, so an escaped quote does not end the
        // string: in "a\"b" the scan passes \" in one step and stops at the last quote.
        while (at_ < text_.size() && text_[at_] != '"')
            at_ += text_[at_] == '\\' ? 2 : 1;
        ++at_;
    }

    void skipValue()
    {
        const char first = peek();
        if (first == '"') {
            skipString();
            return;
        }
        if (first == '{' || first == '[') {
            // Only the bracket that brings the depth back to 0 ends the value: for [1,{"a":2}] the
            // depth goes 1, 2, 1, 0. Strings are skipped whole, so a bracket inside one is not
            // counted.
            int depth = 0;
            while (at_ < text_.size()) {
                const char c = text_[at_];
                if (c == '"') {
                    skipString();
                    continue;
                }
                ++at_;
                if (c == '{' || c == '[')
                    ++depth;
                else if ((c == '}' || c == ']') && --depth == 0)
                    return;
            }
            return;
        }
        // A number, true, false or null has no closing mark of its own; it ends before the
        // delimiter, which is left for the caller to read.
        while (at_ < text_.size() && !QByteArrayView(",}] \t\n\r").contains(text_[at_]))
            ++at_;
    }

private:
    // Held by reference, so the text must outlive the scanner.
    const QByteArray& text_;
    qsizetype at_ = 0;
};

QByteArray valueText(const QJsonValue& value)
{
    // The value is written as the only element of an array, then the two brackets are cut off: the
    // name a"b becomes ["a\"b"] and then "a\"b", quotes and escapes included.
    const QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return text.mid(1, text.size() - 2);
}

} // namespace

Result<RecordEntries> RecordEntries::read(const QByteArray& json, Shape shape)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || (shape == Shape::object ? !document.isObject() : !document.isArray()))
        return unreadableRecord();
    std::vector<RecordEntry> entries;
    Scanner scan(json);
    scan.skipByteOrderMark();
    scan.skipSpace();
    scan.take();  // '{' or '['
    for (;;) {
        scan.skipSpace();
        if (scan.peek() == '}' || scan.peek() == ']' || scan.peek() == '\0')
            break;
        RecordEntry entry;
        const qsizetype entryStart = scan.at();
        if (shape == Shape::object) {
            const qsizetype nameStart = scan.at();
            scan.skipString();
            entry.nameText = json.mid(nameStart, scan.at() - nameStart);
            std::optional<QJsonValue> name = parseValue(entry.nameText);
            entry.name = name ? name->toString() : QString();
            scan.skipSpace();
            scan.take();  // ':'
            scan.skipSpace();
        }
        const qsizetype valueStart = scan.at();
        scan.skipValue();
        entry.valueText = json.mid(valueStart, scan.at() - valueStart);
        entry.text = json.mid(entryStart, scan.at() - entryStart);
        entries.push_back(std::move(entry));
        scan.skipSpace();
        if (scan.peek() == ',')
            scan.take();
    }
    if (shape == Shape::object) {
        // A name stored twice (by another version or a hand edit) is the last member, as the
        // JSON reader reads it: changes go to that one and the record is written back with it alone.
        QSet<QString> later;
        // Walking from the back meets the last member of a name first: of {"a":1,"b":2,"a":3}, b:2
        // and a:3 stay. A cleared text marks an entry for removal, as a scanned member's text is
        // never empty.
        for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry)
            if (later.contains(entry->name))
                entry->text.clear();
            else
                later.insert(entry->name);
        std::erase_if(entries, [](const RecordEntry& entry) { return entry.text.isEmpty(); });
    }
    return RecordEntries(shape, std::move(entries));
}

std::optional<QJsonValue> RecordEntries::parseValue(const QByteArray& text)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson("[" + text + "]", &error);
    // Exactly one element is required: empty text would parse as [] and "1,2" as two values, and
    // neither is a single value.
    if (error.error != QJsonParseError::NoError || !document.isArray() || document.array().size() != 1)
        return std::nullopt;
    return document.array().at(0);
}

QByteArray RecordEntries::write(const std::vector<std::pair<QString, QByteArray>>& readable) const
{
    const bool object = shape_ == Shape::object;
    QByteArray text(1, object ? '{' : '[');
    QSet<QString> written;
    auto separate = [&] {
        // The opening bracket is already in the text, so a size of 1 means that no entry has been
        // written and no comma is due.
        if (text.size() > 1)
            text += ',';
    };
    for (const auto& [name, value] : readable) {
        separate();
        if (object) {
            text += valueText(QJsonValue(name)) + ':';
            written.insert(name);
        }
        text += value;
    }
    for (const RecordEntry& entry : unreadable_) {
        if (object && written.contains(entry.name))
            continue;
        separate();
        text += entry.text;
    }
    text += object ? '}' : ']';
    return text;
}

} // namespace dozi
