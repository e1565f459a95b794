#pragma once

#include "common/Result.h"

#include <QByteArray>
#include <QJsonValue>
#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace dozi {

// One entry of a record that holds a JSON object (a member) or a JSON array (an element),
// with its text exactly as stored.
struct RecordEntry {
    QString name;          // the member's name; empty for an element
    QByteArray nameText;   // the member's name as stored, quotes included; empty for an element
    QByteArray valueText;  // the value as stored
    QByteArray text;       // the whole entry as stored (a member from its name to its value's end)
};

// A record read entry by entry, so that entries this version cannot read are carried
// through a save byte for byte while the others are decoded and written anew.
class RecordEntries {
public:
    enum class Shape { object, array };

    // Splits valid JSON text of the expected shape into its entries; anything else (a cut
    // or garbled text, another shape) fails: the record as a whole cannot be read.
    static Result<RecordEntries> read(const QByteArray& json, Shape shape);
    // An empty record of the shape, for a key with no record yet.
    explicit RecordEntries(Shape shape) : shape_(shape) {}

    // Hands each entry's value to `decode`; the entries it refuses are kept as they are.
    // Returns the decoded entries in stored order, with their names.
    template <class T>
    std::vector<std::pair<QString, T>> decode(const std::function<std::optional<T>(const QJsonValue&)>& decodeOne)
    {
        std::vector<std::pair<QString, T>> readable;
        unreadable_.clear();
        for (const RecordEntry& entry : entries_) {
            std::optional<QJsonValue> value = parseValue(entry.valueText);
            std::optional<T> decoded = value ? decodeOne(*value) : std::nullopt;
            if (decoded)
                readable.emplace_back(entry.name, std::move(*decoded));
            else
                unreadable_.push_back(entry);
        }
        return readable;
    }

    // The entries `decode` refused.
    const std::vector<RecordEntry>& unreadable() const { return unreadable_; }

    // The record's text: the readable entries (names and JSON texts), then every unreadable
    // entry as stored, except a member whose name `readable` now holds (a new value for that
    // name replaces it).
    QByteArray write(const std::vector<std::pair<QString, QByteArray>>& readable) const;

private:
    RecordEntries(Shape shape, std::vector<RecordEntry> entries) : shape_(shape), entries_(std::move(entries)) {}
    static std::optional<QJsonValue> parseValue(const QByteArray& text);

    Shape shape_;
    std::vector<RecordEntry> entries_;
    std::vector<RecordEntry> unreadable_;
};

} // namespace dozi
