#pragma once

#include "common/JsonRecord.h"
#include "common/Result.h"

#include <QJsonObject>
#include <QJsonValue>

#include <array>

namespace dozi {

enum class BrowserViewMode { grid, list, columns, gallery };
enum class FileSort { name, modified, added, size, kind };
enum class FileGrouping { none, kind, date };

template <>
struct EnumNames<BrowserViewMode> {
    static constexpr std::array<const char*, 4> names{"grid", "list", "columns", "gallery"};
};
template <>
struct EnumNames<FileSort> {
    static constexpr std::array<const char*, 5> names{"name", "modified", "added", "size", "kind"};
};
template <>
struct EnumNames<FileGrouping> {
    static constexpr std::array<const char*, 3> names{"none", "kind", "date"};
};

// How one folder is shown; stored per folder under "folder.view." + the folder's path.
// Holders compare the fields they care about, so there is no equality of its own.
struct FolderViewPreferences {
    BrowserViewMode view = BrowserViewMode::grid;
    FileSort sort = FileSort::name;
    bool ascending = true;
    FileGrouping grouping = FileGrouping::none;
    bool showHidden = false;
    double iconSize = 120;
    // Fields of a later version, written back as they were read.
    QJsonObject unknownFields = {};

    QJsonObject toJson() const;
    // Every key is required; nothing is defaulted.
    static Result<FolderViewPreferences> fromJson(const QJsonValue& value);
};

} // namespace dozi
