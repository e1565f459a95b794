#pragma once

#include <QString>
#include <QUrl>

namespace dozi {

// The name the interface gives the root folder "/" (title, pane, breadcrumb, sidebars).
QString rootDisplayName();
// A folder's last path component; the root folder's display name for "/".
QString folderDisplayName(const QUrl& url);
// A folder's last path component, "/" for the root (tab titles, search placeholder).
QString lastPathComponent(const QUrl& url);
// "1 item", "0 items", "37 items": the singular exactly for 1; plain decimal digits.
QString countText(qint64 count, const QString& singular, const QString& plural);

} // namespace dozi
