/*
 * Compares and hashes saved searches and converts them to and from JSON. Comparison and hashing
 * see texts through `canonical`, while `toJson` passes them on as stored.
 */
#include "search/SavedSearch.h"

#include "common/JsonRecord.h"

#include <QHash>

namespace dozi {

namespace {

// Composes to NFC, so "é" written as U+00E9 or as "e" plus U+0301 becomes the same string.
QString canonical(const QString& text) { return text.normalized(QString::NormalizationForm_C); }

QStringList canonical(const QStringList& texts)
{
    QStringList result;
    result.reserve(texts.size());
    for (const QString& text : texts)
        result << canonical(text);
    return result;
}

} // namespace

bool SavedSearch::operator==(const SavedSearch& other) const
{
    // Tags compare as ordered lists: the same tags in another order make a different search.
    return id == other.id && canonical(name) == canonical(other.name) && root == other.root
           && canonical(query) == canonical(other.query) && canonical(tags) == canonical(other.tags)
           && showHidden == other.showHidden;
}

size_t qHash(const SavedSearch& search, size_t start) noexcept
{
    // Has to use the same fields and canonical texts as `operator==`; with raw texts, equal
    // searches could hash differently and be missed in a hash table.
    return qHashMulti(start, search.id, canonical(search.name), search.root, canonical(search.query),
                      canonical(search.tags), search.showHidden);
}

QJsonObject SavedSearch::toJson() const
{
    JsonWriter writer;
    writer.put(QStringLiteral("id"), id);
    writer.put(QStringLiteral("name"), name);
    writer.put(QStringLiteral("root"), root);
    writer.put(QStringLiteral("query"), query);
    writer.put(QStringLiteral("tags"), tags);
    writer.put(QStringLiteral("showHidden"), showHidden);
    return writer.object();
}

Result<SavedSearch> SavedSearch::fromJson(const QJsonValue& value)
{
    JsonReader reader(value);
    SavedSearch search;
    search.id = reader.uuid(QStringLiteral("id"));
    search.name = reader.string(QStringLiteral("name"));
    search.root = reader.url(QStringLiteral("root"));
    search.query = reader.string(QStringLiteral("query"));
    search.tags = reader.stringList(QStringLiteral("tags"));
    search.showHidden = reader.boolean(QStringLiteral("showHidden"));
    // The reads are checked together here, and on an error the partly filled search is discarded.
    if (!reader.ok())
        return reader.error();
    return search;
}

} // namespace dozi
