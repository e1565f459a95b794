#pragma once

#include "common/CountText.h"

#include <QString>
#include <QUrl>

namespace dozi {

// The name the interface gives the root folder "/" (title, pane, breadcrumb, sidebars).
QString rootDisplayName();
// A folder's last path component; the root folder's display name for "/", "Trash" for the folder
// that holds a Trash's items.
QString folderDisplayName(const QUrl& url);
// A folder's last path component, "/" for the root.
QString lastPathComponent(const QUrl& url);
// A folder's name in running text (tab titles, the search placeholder, captions): its last path
// component, "/" for the root, "Trash" for the folder that holds a Trash's items.
QString placeName(const QUrl& url);
// A title from data (a name the user gave, a volume's or an application's name) as a menu
// item or a button shows it: "&" is shown as itself, never taken as a mnemonic marker.
QString mnemonicFree(const QString& title);

} // namespace dozi
