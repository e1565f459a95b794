/*
 * Writes one folder's view settings to JSON and reads them back. Fields the reader does not know
 * travel along in unknownFields, so saving does not lose them.
 */
#include "model/FolderViewPreferences.h"

namespace dozi {

QJsonObject FolderViewPreferences::toJson() const
{
    JsonWriter w;
    w.put("view", view);
    w.put("sort", sort);
    w.put("ascending", ascending);
    w.put("grouping", grouping);
    w.put("showHidden", showHidden);
    w.put("iconSize", iconSize);
    w.keep(unknownFields);
    return w.object();
}

Result<FolderViewPreferences> FolderViewPreferences::fromJson(const QJsonValue& value)
{
    JsonReader r(value);
    FolderViewPreferences p;
    p.view = r.enumeration<BrowserViewMode>("view");
    p.sort = r.enumeration<FileSort>("sort");
    p.ascending = r.boolean("ascending");
    p.grouping = r.enumeration<FileGrouping>("grouping");
    p.showHidden = r.boolean("showHidden");
    p.iconSize = r.number("iconSize");
    // One missing or invalid field rejects the whole record; a half-filled p is never returned.
    if (!r.ok())
        return r.error();
    p.unknownFields = r.unknownFields();
    return p;
}

} // namespace dozi
