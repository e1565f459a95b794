#pragma once

#include "common/Result.h"

#include <QByteArray>
#include <QList>

namespace dozi {

// Where the Trash folders are (the freedesktop.org Trash layout), for trashing and emptying
// alike: the home trash, $XDG_DATA_HOME/Trash (by default ~/.local/share/Trash), and at each
// mount top $top/.Trash/$uid (only under a sticky .Trash that is no link) and
// $top/.Trash-$uid. Reads the environment and the file system; creates nothing.
class TrashLocations {
public:
    // The user's home folder: $HOME when it is absolute, else the password database's; empty
    // when neither is known.
    static QByteArray homeFolder();
    // The home trash folder ($XDG_DATA_HOME/Trash), whether or not it exists.
    static QByteArray homeTrashPath();
    // The home trash folder that trashing and emptying both use: homeTrashPath(), or, when
    // that is a symbolic link, the folder it leads to if that is a folder of ours on the file
    // system of the home folder. Any other link is refused with a text that says so.
    static Result<QByteArray> homeTrashFolder();

    // A mount top's shared trash folder, made by an administrator: ".Trash".
    static QByteArray sharedTrashName();
    // The user's folder inside the shared one: the effective user id.
    static QByteArray userFolderName();
    // The user's own trash folder at a mount top: ".Trash-$uid".
    static QByteArray ownTrashName();

    // Whether the path is the folder of a Trash that holds its items: the home trash's
    // "files", or "files" in a mount's .Trash/$uid or .Trash-$uid. By the path's text alone:
    // nothing is read.
    static bool isTrashItemsFolder(const QByteArray& path);
    // Whether the path lies inside such a folder (an item in the Trash, or inside one).
    static bool isInTrash(const QByteArray& path);

    // The mount points listed in /proc/self/mountinfo, in its order.
    static QList<QByteArray> mountPoints();
    // The mount points of a mountinfo text, with "\040"-style escapes decoded.
    static QList<QByteArray> parseMountInfo(const QByteArray& text);
};

} // namespace dozi
