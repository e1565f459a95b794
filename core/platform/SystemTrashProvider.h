#pragma once

#include "common/Result.h"
#include "operations/OperationTrashProvider.h"

#include <QByteArray>
#include <QUrl>

#include <functional>
#include <memory>

namespace dozi {

// The desktop Trash as other Linux file managers share it (the freedesktop.org Trash
// layout, its folders found by TrashLocations). An item on the file system of the user's
// data folder goes to the home trash, $XDG_DATA_HOME/Trash (by default
// ~/.local/share/Trash); an item elsewhere goes to its mount's $topdir/.Trash/$uid when $topdir/.Trash is a sticky folder that is no link, else
// to $topdir/.Trash-$uid. Folders are created (0700) when missing.
//
// The item's `.trashinfo` is created exclusively before the item is renamed in, and the
// rename never replaces anything: "name", "name 2", "name 3"... is tried until the info
// and files slots are both free. An item is never copied: one on a file system whose trash
// cannot be reached by a rename is refused with the rename's error (EXDEV). Links are
// never followed, so a dangling link can be trashed. Any thread: the only state is the home
// trash as the previous item found it, checked again for every item before it is used.
class SystemTrashProvider final : public OperationTrashProvider {
public:
    SystemTrashProvider();
    ~SystemTrashProvider() override;
    SystemTrashProvider(const SystemTrashProvider&) = delete;
    SystemTrashProvider& operator=(const SystemTrashProvider&) = delete;

    // The home trash kept between items (defined with the provider).
    class HomeTrashCache;

    // Moves the item to the Trash and returns its location in the trash's files/ folder.
    Result<QUrl> trash(const QUrl& url) override;
    // The `.trashinfo` is written and synchronised before `ready` is asked, with the
    // item's place in files/.
    Result<QUrl> trashWhenReady(const QUrl& url, const Ready& ready) override;

    // Removes a `.trashinfo` that names the item at `url` (or is the start of one, cut
    // short by a stop while it was written) when lstat shows exactly what a stop between
    // writing it and the rename leaves: the item still at `url`, and no entry of the info's
    // name in files/. Any other state is left as it is.
    Result<bool> discardUnfinishedEntry(const QUrl& url) override;

    // Test seam: called with the info file's path once it is written, before the rename.
    static void setInfoWrittenObserver(std::function<void(const QByteArray& infoPath)> observer);

    // Undo brings an item back out of files/: this then removes the item's `.trashinfo`,
    // given the location the item had in files/. Refused while something is still at that
    // location; a missing info file is no error.
    static Status removeTrashInfo(const QUrl& trashedLocation);

    // The home trash's files/ folder, with the trash folder, files/ and info/ made (0700)
    // where they are missing, as the first trashing would make them.
    static Result<QByteArray> preparedHomeTrashFiles();

private:
    std::unique_ptr<HomeTrashCache> homeTrash_;
};

} // namespace dozi
