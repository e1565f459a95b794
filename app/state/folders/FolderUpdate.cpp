#include "state/folders/FolderUpdate.h"

#include "common/FileUrl.h"
#include "listing/ChildEntryReader.h"
#include "listing/DirectoryService.h"
#include "platform/MountTable.h"
#include "platform/UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unordered_set>

namespace dozi {

namespace {

// The last component of an entry's id, which ends with its path: the entry's name as text
// where the folder's path and the name are UTF-8.
std::u16string_view idName(const QString& id)
{
    const qsizetype slash = id.lastIndexOf(QLatin1Char('/'));
    return std::u16string_view(reinterpret_cast<const char16_t*>(id.utf16()) + slash + 1,
                               size_t(id.size() - slash - 1));
}

} // namespace

FolderUpdate FolderUpdate::read(const QUrl& folder, const QSet<QByteArray>& names, bool showHidden,
                                const FolderEntries& listed)
{
    FolderUpdate update;
    const QByteArray folderPath = pathBytes(folder);
    // A mount point leads into another file system, which is not read in this one's lane.
    const std::vector<QByteArray> mounts = MountTable::mountPointsIn(*MountTable::current(), folderPath);
    if (!isValidUtf8(folderPath)) {
        update.readsWhole = true;
        return update;
    }
    // Read as a listing reads its children: an entry made there keeps its texts in one buffer,
    // a few hundred bytes less than one read on its own, and a copy into the folder shown
    // brings every item it copies through here.
    const UniqueFd descriptor(::open(folderPath.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!descriptor) {
        update.readsWhole = true;
        return update;
    }
    const ChildEntryReader reader(folderPath);
    std::vector<QString> texts;
    texts.reserve(size_t(names.size()));
    std::vector<FileEntry> read;
    for (const QByteArray& name : names) {
        if (name.isEmpty() || name.contains('/') || name == "." || name == ".." || !isValidUtf8(name)
            || std::find(mounts.begin(), mounts.end(), name) != mounts.end()) {
            update.readsWhole = true;
            return update;
        }
        texts.push_back(QString::fromUtf8(name));
        if (!showHidden && name.startsWith('.'))
            continue;
        struct statx item;
        if (::statx(descriptor.get(), name.constData(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                    STATX_BASIC_STATS | STATX_BTIME, &item)
            == 0)
            read.push_back(reader.read(descriptor.get(), name, item));
        else if (errno != ENOENT)
            read.push_back(DirectoryService::unreadablePlaceholder(reader.childUrl(name), texts.back()));
    }
    std::unordered_set<std::u16string_view> named;
    named.reserve(texts.size());
    for (const QString& text : texts)
        named.insert(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size())));
    for (size_t i = 0; i < listed.size(); ++i)
        if (named.count(idName(listed[i].id())))
            update.removed.push_back(i);
    update.addedKeys = NameSortKey::makeAll(read);
    update.entries = FolderEntries::keptThenAdded(listed, update.removed, std::move(read));
    return update;
}

} // namespace dozi
