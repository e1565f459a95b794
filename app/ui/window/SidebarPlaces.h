#pragma once

#include <QColor>
#include <QFuture>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <array>
#include <optional>

namespace dozi {

class AppModel;

// The rules the sidebar and the compact rail share.

// The folder the "Applications" entries open: the desktop's folder of installed applications.
QUrl applicationsFolder();

// The six tags of the sidebars, with the colours their dots are drawn in.
struct SidebarTag {
    const char* name;
    QRgb color;
};
const std::array<SidebarTag, 6>& sidebarTags();

// "Home" for the home folder, else the folder's last path component.
QString favouriteTitle(const QUrl& favourite, const QUrl& home);
// "iCloud Drive" for a folder named "com~apple~CloudDocs", else its name.
QString cloudTitle(const QUrl& folder);
// The root folder's display name for "/", else the volume's name.
QString volumeTitle(const QUrl& volume);
// Every volume but the root one can be ejected.
bool canEject(const QUrl& volume);
// A folder entry is shown selected while no workspace page is shown and the active folder is
// the entry's folder, both standardised.
bool isShownFolder(const QUrl& location, const QUrl& entry, const std::optional<QUuid>& selectedWorkspace);
// The saved-session name of a workspace: its id as upper-case UUID text.
QString workspaceSessionName(const QUuid& id);
// The desktop folder the desktop names first, else `home`.
QUrl desktopDirectory(const QUrl& home);

// The two workspace actions of the sidebar. They hold the model weakly and the repository
// strongly, so they finish after the sidebar (or the window) is gone; the reload is then
// skipped. The futures end when the store call has returned.
// Appends the active folder to the stored workspace (atomically; nothing is re-created when
// the workspace is gone), then reloads the library whatever happened.
QFuture<void> addCurrentFolderReference(AppModel* app, const QUuid& workspace);
// Removes the workspace's record, then reloads; a failure goes to the model's error message
// and skips the reload.
QFuture<void> removeWorkspace(AppModel* app, const QUuid& workspace);
// Removes a workspace record that cannot be read (never a readable one), then reloads.
QFuture<void> removeDamagedWorkspace(AppModel* app, const QString& key);

} // namespace dozi
