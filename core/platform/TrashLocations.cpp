#include "platform/TrashLocations.h"

#include "common/FileUrl.h"

#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dozi {

namespace {

QString text(const QByteArray& path) { return displayPath(path); }

QByteArray join(const QByteArray& folder, const QByteArray& name)
{
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

int octalDigit(char c) { return c >= '0' && c <= '7' ? c - '0' : -1; }

QByteArray unescapeMountField(const QByteArray& field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && octalDigit(field[i + 1]) >= 0
            && octalDigit(field[i + 2]) >= 0 && octalDigit(field[i + 3]) >= 0) {
            out += static_cast<char>(octalDigit(field[i + 1]) * 64 + octalDigit(field[i + 2]) * 8
                                     + octalDigit(field[i + 3]));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

} // namespace

QByteArray TrashLocations::homeFolder()
{
    const QByteArray home = qgetenv("HOME");
    if (home.startsWith('/'))
        return home;
    if (const struct passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir)
        return QByteArray(entry->pw_dir);
    return {};
}

QByteArray TrashLocations::homeTrashPath()
{
    QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    if (!dataHome.startsWith('/')) {
        const QByteArray home = homeFolder();
        if (home.isEmpty())
            return {};
        dataHome = join(home, ".local/share");
    }
    return join(dataHome, "Trash");
}

Result<QByteArray> TrashLocations::homeTrashFolder()
{
    const QByteArray path = homeTrashPath();
    struct stat st {};
    if (path.isEmpty() || ::lstat(path.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
        return path;
    const auto refused = [&path] {
        return Error::named(QStringLiteral("dozi.trash"), ELOOP,
                            QStringLiteral("The Trash folder “%1” is a link that does not lead to a folder of yours on "
                                           "the disk of your home folder.")
                                .arg(text(path)),
                            text(path));
    };
    char* resolved = ::realpath(path.constData(), nullptr);
    if (!resolved)
        return refused();
    const QByteArray target(resolved);
    std::free(resolved);
    struct stat folder {};
    struct stat home {};
    const QByteArray homePath = homeFolder();
    if (::lstat(target.constData(), &folder) != 0 || !S_ISDIR(folder.st_mode) || folder.st_uid != ::geteuid()
        || homePath.isEmpty() || ::stat(homePath.constData(), &home) != 0 || home.st_dev != folder.st_dev)
        return refused();
    return target;
}

QByteArray TrashLocations::sharedTrashName() { return QByteArrayLiteral(".Trash"); }

bool TrashLocations::isTrashItemsFolder(const QByteArray& path)
{
    QByteArray folder = path;
    while (folder.size() > 1 && folder.endsWith('/'))
        folder.chop(1);
    if (!folder.endsWith("/files"))
        return false;
    const QByteArray trash = folder.left(folder.size() - 6);
    const QByteArray home = homeTrashPath();
    return (!home.isEmpty() && trash == home) || trash.endsWith('/' + ownTrashName())
           || trash.endsWith('/' + sharedTrashName() + '/' + userFolderName());
}

bool TrashLocations::isInTrash(const QByteArray& path)
{
    for (qsizetype slash = path.lastIndexOf('/'); slash > 0; slash = path.lastIndexOf('/', slash - 1))
        if (slash + 1 < path.size() && isTrashItemsFolder(path.left(slash)))
            return true;
    return false;
}

QByteArray TrashLocations::userFolderName() { return QByteArray::number(static_cast<qulonglong>(::geteuid())); }

QByteArray TrashLocations::ownTrashName() { return ".Trash-" + userFolderName(); }

QList<QByteArray> TrashLocations::parseMountInfo(const QByteArray& text)
{
    QList<QByteArray> points;
    for (const QByteArray& line : text.split('\n')) {
        // "36 35 98:0 /mnt1 /mnt/parent rw,noatime master:1 - ext3 /dev/root rw": the fifth
        // field is the mount point.
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() > 4 && fields[4].startsWith('/'))
            points.push_back(unescapeMountField(fields[4]));
    }
    return points;
}

QList<QByteArray> TrashLocations::mountPoints()
{
    QFile file(QStringLiteral("/proc/self/mountinfo"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return parseMountInfo(file.readAll());
}

} // namespace dozi
