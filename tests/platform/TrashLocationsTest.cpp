/*
 * Checks the two path predicates of TrashLocations against a table of literal paths, with
 * XDG_DATA_HOME pinned for the run and put back at the end; the test creates none of the listed
 * paths.
 */
#include "platform/TrashLocations.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace dozi::test {
namespace {

// Names alone: the home trash from XDG_DATA_HOME, a mount's from the user's id.
TEST(TrashLocations, TheFoldersThatHoldATrashsItemsAreKnownByTheirPaths)
{
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", "/home/u/.local/share");
    const QByteArray uid = QByteArray::number(static_cast<qulonglong>(::geteuid()));
    // The next user id up plays another user: if the test runs as 1000, ".Trash-1000" counts as a
    // trash and ".Trash-1001" does not.
    const QByteArray other = QByteArray::number(static_cast<qulonglong>(::geteuid()) + 1);
    // No row sets both flags: the "files" folder holds the items but is not itself one of them,
    // while whatever lies below it, at any depth, is in the trash.
    const struct {
        QByteArray path;
        bool itemsFolder;
        bool inTrash;
    } table[] = {
        {"/home/u/.local/share/Trash/files", true, false},
        {"/home/u/.local/share/Trash/files/", true, false},
        {"/home/u/.local/share/Trash/files/report.txt", false, true},
        {"/home/u/.local/share/Trash/files/Folder/inner.txt", false, true},
        {"/home/u/.local/share/Trash/info", false, false},
        {"/home/u/.local/share/Trash/info/report.txt.trashinfo", false, false},
        {"/home/u/.local/share/Trash", false, false},
        {"/home/u/Trash/files", false, false},
        {"/home/u/Trash/files/a", false, false},
        {"/media/usb/.Trash-" + uid + "/files", true, false},
        {"/media/usb/.Trash-" + uid + "/files/a.png", false, true},
        {"/media/usb/.Trash/" + uid + "/files/a.png", false, true},
        {"/media/usb/.Trash-" + other + "/files/a.png", false, false},
        {"/media/usb/.Trash/" + other + "/files", false, false},
        {"/files/a", false, false},
        {"/", false, false},
    };
    for (const auto& row : table) {
        EXPECT_EQ(TrashLocations::isTrashItemsFolder(row.path), row.itemsFolder) << row.path.constData();
        EXPECT_EQ(TrashLocations::isInTrash(row.path), row.inTrash) << row.path.constData();
    }
    // An unset variable was read as a null array, so it is unset again; setting it to an empty
    // value would leave later tests in this process a different environment.
    if (saved.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", saved);
}

} // namespace
} // namespace dozi::test
