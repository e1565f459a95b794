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

bool isFolder(const QByteArray& path)
{
    struct stat info {};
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

// The one folder in `parent` whose name reads as `component`.
std::optional<QByteArray> onlyFolderReadingAs(const QByteArray& parent, const QString& component)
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
        if (::fstatat(::dirfd(folder), entry->d_name, &info, 0) == 0 && S_ISDIR(info.st_mode))
            found.push_back(name);
    }
    ::closedir(folder);
    if (found.size() != 1)
        return std::nullopt;
    return found.front();
}

std::optional<QByteArray> resolve(const QString& path)
{
    if (!path.startsWith(QLatin1Char('/')))
        return std::nullopt;
    QByteArray current = "/";
    for (const QString& component : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (component == QLatin1String("."))
            continue;
        if (component == QLatin1String("..")) {
            const qsizetype slash = current.lastIndexOf('/');
            current.truncate(slash <= 0 ? 1 : slash);
            continue;
        }
        QByteArray name;
        if (component.contains(QChar(replacement))) {
            std::optional<QByteArray> found = onlyFolderReadingAs(current, component);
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
    if (!isFolder(current))
        return std::nullopt;
    return current;
}

} // namespace

std::optional<QByteArray> folderAtShownPath(const QString& path)
{
    // A whole path shown with stray bytes carries the note once, after its last component.
    if (path.endsWith(invalidSuffix) && path.contains(QChar(replacement)))
        if (std::optional<QByteArray> found = resolve(path.chopped(invalidSuffix.size())))
            return found;
    return resolve(path);
}

} // namespace dozi
