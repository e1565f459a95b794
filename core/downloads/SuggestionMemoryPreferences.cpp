/*
 * Converts the suggestion preferences to one JSON object and back. Writing puts the known keys and
 * hands over the fields kept from reading, so a load followed by a save does not drop them.
 * Reading starts from the struct's defaults and replaces only what is present.
 */
#include "downloads/SuggestionMemoryPreferences.h"

#include "common/JsonRecord.h"

namespace dozi {

namespace {

QStringList urlTexts(const std::vector<QUrl>& urls)
{
    QStringList texts;
    for (const QUrl& url : urls)
        texts.append(urlRecordText(url));
    return texts;
}

} // namespace

QJsonObject SuggestionMemoryPreferences::toJson() const
{
    JsonWriter writer;
    writer.put(QStringLiteral("enabled"), enabled);
    writer.put(QStringLiteral("suggestionsEnabled"), suggestionsEnabled);
    writer.put(QStringLiteral("allowedRoots"), urlTexts(allowedRoots));
    writer.put(QStringLiteral("excludedRoots"), urlTexts(excludedRoots));
    writer.put(QStringLiteral("retentionDays"), retentionDays);
    writer.keep(unknownFields);
    return writer.object();
}

Result<SuggestionMemoryPreferences> SuggestionMemoryPreferences::fromJson(const QJsonValue& value)
{
    JsonReader reader(value);
    SuggestionMemoryPreferences preferences;
    // Asking has() first is what lets a missing key keep its default: a record without
    // "retentionDays" loads with 30.
    if (reader.has(QStringLiteral("enabled")))
        preferences.enabled = reader.boolean(QStringLiteral("enabled"));
    if (reader.has(QStringLiteral("suggestionsEnabled")))
        preferences.suggestionsEnabled = reader.boolean(QStringLiteral("suggestionsEnabled"));
    if (reader.has(QStringLiteral("allowedRoots")))
        preferences.allowedRoots = reader.urlList(QStringLiteral("allowedRoots"));
    if (reader.has(QStringLiteral("excludedRoots")))
        preferences.excludedRoots = reader.urlList(QStringLiteral("excludedRoots"));
    // Taken as stored; the range 0 to 365 is applied when SuggestionMemoryStore saves.
    if (reader.has(QStringLiteral("retentionDays")))
        preferences.retentionDays = reader.int32(QStringLiteral("retentionDays"));
    // One check covers the reads above, so half-read preferences are not returned.
    if (!reader.ok())
        return reader.error();
    preferences.unknownFields = reader.unknownFields();
    return preferences;
}

} // namespace dozi
