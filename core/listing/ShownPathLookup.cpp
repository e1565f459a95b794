/*
 * Turns an absolute path as text back into the bytes of a path on disk, or into nothing. Both
 * public functions go through atShownPath to resolve, which walks the components from the root and
 * builds the byte path as it goes. A component holding U+FFFD no longer tells its bytes, so its
 * parent is listed for the one entry that reads the same; other components are simply encoded. A
 * last stat or lstat confirms the result.
 */
#include "listing/ShownPathLookup.h"

#include "common/ShownName.h"

#include <QFile>
#include <QStringList>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <vector>

namespace dozi {

namespace {

const QString invalidSuffix = QStringLiteral(" (invalid encoding)");
constexpr char16_t replacement = 0xFFFD;

enum class Wanted { folder, item };

bool isThere(const QByteArray& path, Wanted wanted)
{
    struct stat info {};
    // An item may be a link whose target is gone, so lstat looks at the link itself; a folder may
    // be reached through a link, so stat follows it.
    if (wanted == Wanted::item)
        return ::lstat(path.constData(), &info) == 0;
    return ::stat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Every way a name reads as text: Qt's decoding, and the shown form with and without its note.
bool readsAs(const QByteArray& name, const QString& component)
{
    if (QFile::decodeName(name) == component)
        return true;
    const QString shown = displayName(name);
    return shown == component || (shown.endsWith(invalidSuffix) && shown.chopped(invalidSuffix.size()) == component);
}

// The one folder (or item) in `parent` whose name reads as `component`.
std::optional<QByteArray> onlyEntryReadingAs(const QByteArray& parent, const QString& component, Wanted wanted)
{
    DIR* folder = ::opendir(parent.constData());
    if (!folder)
        return std::nullopt;
    std::vector<QByteArray> found;
    while (const dirent* entry = ::readdir(folder)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == ".." || !readsAs(name, component))
            continue;
        struct stat info {};
        if (wanted == Wanted::item ? ::fstatat(::dirfd(folder), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0
                                   : ::fstatat(::dirfd(folder), entry->d_name, &info, 0) == 0 && S_ISDIR(info.st_mode))
            found.push_back(name);
    }
    ::closedir(folder);
    // Names with different stray bytes can read alike, as "a" plus 0xFF and "a" plus 0xFE do.
    // Neither is picked then.
    if (found.size() != 1)
        return std::nullopt;
    return found.front();
}

std::optional<QByteArray> resolve(const QString& path, Wanted wanted)
{
    if (!path.startsWith(QLatin1Char('/')))
        return std::nullopt;
    QByteArray current = "/";
    const QStringList components = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < components.size(); ++i) {
        const QString& component = components[i];
        const Wanted here = i + 1 == components.size() ? wanted : Wanted::folder;
        if (component == QLatin1String("."))
            continue;
        if (component == QLatin1String("..")) {
            // Works on the bytes alone: "/a/b" has its last slash at 2 and becomes "/a"; "/a" and
            // "/" have it at 0 and keep one byte, the root.
            const qsizetype slash = current.lastIndexOf('/');
            current.truncate(slash <= 0 ? 1 : slash);
            continue;
        }
        QByteArray name;
        if (component.contains(QChar(replacement))) {
            std::optional<QByteArray> found = onlyEntryReadingAs(current, component, here);
            if (!found)
                return std::nullopt;
            name = *found;
        } else {
            name = QFile::encodeName(component);
        }
        if (!current.endsWith('/'))
            current += '/';
        current += name;
    }
    // Encoded names were not looked up on the way, so a missing one shows only here.
    if (!isThere(current, wanted))
        return std::nullopt;
    return current;
}

std::optional<QByteArray> atShownPath(const QString& path, Wanted wanted)
{
    // A whole path shown with stray bytes carries the note once, after its last component.
    if (path.endsWith(invalidSuffix) && path.contains(QChar(replacement)))
        if (std::optional<QByteArray> found = resolve(path.chopped(invalidSuffix.size()), wanted))
            return found;
    // Also reached when the shortened path led nowhere: the ending may be part of the name itself.
    return resolve(path, wanted);
}

} // namespace

std::optional<QByteArray> folderAtShownPath(const QString& path) { return atShownPath(path, Wanted::folder); }

std::optional<QByteArray> itemAtShownPath(const QString& path) { return atShownPath(path, Wanted::item); }

} // namespace dozi
