/*
 * Turns the text of the kernel's mountinfo into a list of mounts and answers questions about it:
 * which mount holds a path, which names in a folder are mount points, what backs a mount, which
 * mounts to show as volumes. Those answers are worked out from the list passed in. The
 * process-wide list is read through a descriptor kept open and replaced whole under a mutex when
 * the kernel reports a change, so a list handed out earlier stays valid and unchanged.
 */
#include "platform/MountTable.h"

#include <QSet>

#include <algorithm>

#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <unistd.h>

namespace dozi {

namespace {

// mountinfo writes space, tab, newline and backslash as a backslash and three octal digits.
QByteArray decodeBytes(const QByteArray& field)
{
    QByteArray decoded;
    decoded.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        // An escape needs three characters after the backslash. For a\040b the digits 040 are
        // octal for 32, a space, and the loop goes on at b; a backslash without octal digits is
        // copied as it stands.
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
    return decoded;
}

QString decodeField(const QByteArray& field) { return QString::fromUtf8(decodeBytes(field)); }

bool isNetworkFileSystem(const QString& type)
{
    static const QSet<QString> network{QStringLiteral("cifs"), QStringLiteral("smb3"), QStringLiteral("nfs"),
                                       QStringLiteral("nfs4"), QStringLiteral("fuse.sshfs")};
    return network.contains(type);
}

bool under(const QString& path, const QString& folder)
{
    // The added slash keeps /media2 from counting as under /media.
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

} // namespace

QByteArray MountTable::readAgain(int fd)
{
    QByteArray text;
    // The descriptor stays open between reads, so each one has to go back to the start.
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
        // Six fields come before any optional ones, so the separator is at index 6 at the
        // earliest, with the type and source right after it. In "36 35 8:1 / /mnt rw - ext4
        // /dev/sda1 rw" it is at 6, the type at 7, the source at 8. The empty piece after the last
        // newline is dropped here too.
        if (fields.size() < 7 || separator < 6 || separator + 2 >= fields.size())
            continue;
        bool numbered = false;
        const qint64 id = fields[0].toLongLong(&numbered);
        const QByteArray point = decodeBytes(fields[4]);
        // The mount point is kept as text and as raw bytes, because a name that is not valid UTF-8
        // does not survive the conversion to QString.
        mounts.push_back(MountEntry{QString::fromUtf8(point), decodeField(fields[separator + 1]),
                                    decodeField(fields[separator + 2]), numbered ? id : -1,
                                    QString::fromLatin1(fields[2]), point});
    }
    return mounts;
}

const MountEntry* MountTable::holding(const std::vector<MountEntry>& mounts, const QString& path)
{
    const MountEntry* found = nullptr;
    for (const MountEntry& mount : mounts) {
        const QString& point = mount.mountPoint;
        const bool above = point == QLatin1String("/") ? path.startsWith(QLatin1Char('/')) : under(path, point);
        // On equal length the later entry wins: a mount made over the same point hides the earlier
        // one. The result points into `mounts` and lives no longer than that vector.
        if (above && (!found || point.size() >= found->mountPoint.size()))
            found = &mount;
    }
    return found;
}

MountPointNames::MountPointNames(const std::vector<MountEntry>& mounts)
{
    for (const MountEntry& mount : mounts) {
        const QByteArray name = mount.pointPath.mid(mount.pointPath.lastIndexOf('/') + 1);
        // The root mount has no last component, so it adds no name.
        if (name.isEmpty())
            continue;
        names_.emplace(name.constData(), size_t(name.size()));
        marks_.set(markOf(name));
    }
}

namespace {

struct CurrentTable {
    std::mutex mutex;
    int fd = -1;
    std::shared_ptr<const std::vector<MountEntry>> mounts = std::make_shared<const std::vector<MountEntry>>();
    // Built from `mounts`, so it has to be declared after it.
    std::shared_ptr<const MountPointNames> names = std::make_shared<const MountPointNames>(*mounts);

    void take(const QByteArray& text)
    {
        // New objects replace the old ones instead of changing them, since callers may still hold
        // the previous pointers without the mutex.
        mounts = std::make_shared<const std::vector<MountEntry>>(MountTable::parse(text));
        names = std::make_shared<const MountPointNames>(*mounts);
    }

    // Read again when the kernel says the table changed; with the mutex held.
    void refresh()
    {
        if (fd < 0)
            return;
        pollfd changed{fd, POLLPRI, 0};
        // A timeout of zero only asks whether a change is pending, so an unchanged table costs one
        // poll and no parsing.
        if (::poll(&changed, 1, 0) > 0 && (changed.revents & (POLLPRI | POLLERR)))
            take(MountTable::readAgain(fd));
    }

    static CurrentTable& shared()
    {
        // Never destroyed: a thread may still ask while the process ends.
        static CurrentTable* const table = [] {
            auto* made = new CurrentTable;
            made->fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
            if (made->fd >= 0)
                made->take(MountTable::readAgain(made->fd));
            return made;
        }();
        return *table;
    }
};

} // namespace

std::shared_ptr<const std::vector<MountEntry>> MountTable::current()
{
    CurrentTable& table = CurrentTable::shared();
    std::lock_guard lock(table.mutex);
    table.refresh();
    return table.mounts;
}

MountTable::Snapshot MountTable::currentWithNames()
{
    CurrentTable& table = CurrentTable::shared();
    std::lock_guard lock(table.mutex);
    table.refresh();
    // Both pointers are copied under one lock, so the names belong to exactly these mounts.
    return Snapshot{table.mounts, table.names};
}

std::vector<QByteArray> MountTable::mountPointsIn(const std::vector<MountEntry>& mounts, const QByteArray& folder)
{
    std::vector<QByteArray> names;
    const QByteArray head = folder.endsWith('/') ? folder : folder + '/';
    for (const MountEntry& mount : mounts) {
        const QByteArray& point = mount.pointPath;
        // Drops the folder's own mount and anything outside it. For /mnt, the point /mnt/usb gives
        // usb, while /mnt/usb/data is left out below because its remainder still has a slash.
        if (point.size() <= head.size() || !point.startsWith(head))
            continue;
        const QByteArray name = point.mid(head.size());
        if (!name.contains('/') && std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
    }
    return names;
}

QString MountTable::sourceOf(const MountEntry& mount)
{
    // Network mounts are told apart by type and source, others by device number, which bind mounts
    // of one file system share. The leading word keeps the two kinds of key from colliding.
    if (isNetworkFileSystem(mount.fileSystem) && !mount.source.isEmpty())
        return mount.fileSystem + QLatin1Char(' ') + mount.source;
    return QStringLiteral("device ") + mount.device;
}

QStringList MountTable::volumes(const std::vector<MountEntry>& mounts, const QString& gvfsFolder,
                                const QStringList& gvfsShares)
{
    QStringList shown;
    for (const MountEntry& mount : mounts) {
        const QString& point = mount.mountPoint;
        // The shares take the place of the gvfs mount in the order of the table, and the folder
        // itself is not listed. Without such a mount in the table the shares do not appear.
        if (!gvfsFolder.isEmpty() && point == gvfsFolder) {
            for (const QString& share : gvfsShares)
                if (!shown.contains(share))
                    shown << share;
            continue;
        }
        const bool keep = point == QLatin1String("/") || under(point, QStringLiteral("/media"))
                          || under(point, QStringLiteral("/run/media")) || under(point, QStringLiteral("/mnt"))
                          || isNetworkFileSystem(mount.fileSystem);
        if (keep && !shown.contains(point))
            shown << point;
    }
    return shown;
}

} // namespace dozi
