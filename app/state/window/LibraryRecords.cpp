#include "state/window/LibraryRecords.h"

#include "common/FileUrl.h"
#include "common/JsonRecord.h"

namespace dozi {

EntryRecord<QUrl> favouritesRecord(const QString& key)
{
    return EntryRecord<QUrl>(
        key, RecordEntries::Shape::array,
        [](const QJsonValue& value) -> std::optional<QUrl> {
            QUrl url;
            if (!value.isString() || !parseFileUrlRecord(value.toString(), &url))
                return std::nullopt;
            return url;
        },
        [](const QUrl& url) { return encodeDocument(QJsonValue(urlRecordText(url))); });
}

EntryRecord<SavedFileSearch> savedSearchesRecord(const QString& key)
{
    return EntryRecord<SavedFileSearch>(
        key, RecordEntries::Shape::array,
        [](const QJsonValue& value) -> std::optional<SavedFileSearch> {
            Result<SavedFileSearch> search = SavedFileSearch::fromJson(value);
            return search.ok() ? std::optional<SavedFileSearch>(*search) : std::nullopt;
        },
        [](const SavedFileSearch& search) { return encodeDocument(search.toJson()); });
}

QString unreadableFavouritesText()
{
    return QStringLiteral("Some favourites could not be read and were left as they are.");
}

QString unreadableSearchesText()
{
    return QStringLiteral("Some saved searches could not be read and were left as they are.");
}

QString damagedFavouritesText()
{
    return QStringLiteral("This change cannot be saved while the stored favourites are damaged. They were left as "
                          "they are.");
}

QString damagedSearchesText()
{
    return QStringLiteral("This change cannot be saved while the stored saved searches are damaged. They were left "
                          "as they are.");
}

} // namespace dozi
