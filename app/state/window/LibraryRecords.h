#pragma once

#include "state/window/SavedFileSearch.h"
#include "storage/EntryRecord.h"

#include <QUrl>

namespace dozi {

// The library's records, read and changed entry by entry: favourites as a list of folder
// URL texts, saved searches as a list of searches.
EntryRecord<QUrl> favouritesRecord(const QString& key);
EntryRecord<SavedFileSearch> savedSearchesRecord(const QString& key);

// What the sidebar says once when some of them could not be read.
QString unreadableFavouritesText();
QString unreadableSearchesText();
// A change refused while the stored record cannot be read as a whole.
QString damagedFavouritesText();
QString damagedSearchesText();

template <class T>
std::vector<T> entryValues(const std::vector<std::pair<QString, T>>& entries)
{
    std::vector<T> values;
    values.reserve(entries.size());
    for (const auto& entry : entries)
        values.push_back(entry.second);
    return values;
}

} // namespace dozi
