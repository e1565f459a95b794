#include "state/folders/MountTable.h"

#include <QSet>

#include <unistd.h>

namespace dozi {

namespace {

// mountinfo writes space, tab, newline and backslash as a backslash and three octal digits.
QString decodeField(const QByteArray& field)
{
    QByteArray decoded;
    decoded.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int value = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                decoded.append(char(value));
                i += 3;
                continue;
            }
        }
        decoded.append(field[i]);
    }
    return QString::fromUtf8(decoded);
}

bool under(const QString& path, const QString& folder)
{
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

} // namespace

QByteArray MountTable::readAgain(int fd)
{
    QByteArray text;
    if (::lseek(fd, 0, SEEK_SET) < 0)
        return text;
    char buffer[16384];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count <= 0)
            break;
        text.append(buffer, count);
    }
    return text;
}

std::vector<MountEntry> MountTable::parse(const QByteArray& mountinfo)
{
    std::vector<MountEntry> mounts;
    for (const QByteArray& line : mountinfo.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        // id parent major:minor root mount-point options [optional...] - type source super-options
        const qsizetype separator = fields.indexOf("-");
        if (fields.size() < 7 || separator < 6 || separator + 2 >= fields.size())
            continue;
        bool numbered = false;
        const qint64 id = fields[0].toLongLong(&numbered);
        mounts.push_back(MountEntry{decodeField(fields[4]), decodeField(fields[separator + 1]),
                                    decodeField(fields[separator + 2]), numbered ? id : -1});
    }
    return mounts;
}

const MountEntry* MountTable::holding(const std::vector<MountEntry>& mounts, const QString& path)
{
    const MountEntry* found = nullptr;
    for (const MountEntry& mount : mounts) {
        const QString& point = mount.mountPoint;
        const bool above = point == QLatin1String("/") ? path.startsWith(QLatin1Char('/')) : under(path, point);
        if (above && (!found || point.size() >= found->mountPoint.size()))
            found = &mount;
    }
    return found;
}

QStringList MountTable::volumes(const std::vector<MountEntry>& mounts, const QString& gvfsFolder,
                                const QStringList& gvfsShares)
{
    static const QSet<QString> network{QStringLiteral("cifs"), QStringLiteral("smb3"), QStringLiteral("nfs"),
                                       QStringLiteral("nfs4"), QStringLiteral("fuse.sshfs")};
    QStringList shown;
    for (const MountEntry& mount : mounts) {
        const QString& point = mount.mountPoint;
        if (!gvfsFolder.isEmpty() && point == gvfsFolder) {
            for (const QString& share : gvfsShares)
                if (!shown.contains(share))
                    shown << share;
            continue;
        }
        const bool keep = point == QLatin1String("/") || under(point, QStringLiteral("/media"))
                          || under(point, QStringLiteral("/run/media")) || under(point, QStringLiteral("/mnt"))
                          || network.contains(mount.fileSystem);
        if (keep && !shown.contains(point))
            shown << point;
    }
    return shown;
}

} // namespace dozi
