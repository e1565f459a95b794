#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <QByteArrayView>

#include <bitset>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace dozi {

// One line of /proc/self/mountinfo.
struct MountEntry {
    QString mountPoint; // its \040-style escapes decoded
    QString fileSystem;
    QString source;
    qint64 id = -1;       // the table's number for the mount, never reused while it is mounted
    QString device;       // "major:minor" of the file system: the same for every bind mount of it
    QByteArray pointPath; // the mount point as bytes, escapes decoded
};

// The last names of the mount points of a table: whether a child's name may be a mount point,
// asked of every child of a walk without making its path (most names are none).
class MountPointNames {
public:
    explicit MountPointNames(const std::vector<MountEntry>& mounts);
    bool mayBe(QByteArrayView name) const
    {
        if (name.isEmpty() || !marks_.test(markOf(name)))
            return false;
        return names_.find(std::string_view(name.data(), size_t(name.size()))) != names_.end();
    }

private:
    // A mark for each name from its length and its first and last bytes: most names of a walk
    // share none with a mount point, and are told so without a lookup.
    static std::size_t markOf(QByteArrayView name)
    {
        return (std::size_t(name.size()) * 131 + uchar(name.front()) * 31 + uchar(name.back())) % markCount;
    }
    static constexpr std::size_t markCount = 4096;

    std::bitset<markCount> marks_;
    std::set<std::string, std::less<>> names_;
};

// Reading the mount table and choosing the volumes a sidebar shows.
struct MountTable {
    static std::vector<MountEntry> parse(const QByteArray& mountinfo);
    // The whole text of an open mountinfo, read again from its start (which also clears the
    // kernel's note that the table changed).
    static QByteArray readAgain(int fd);
    // This process's table as it stands: read again only when the kernel says it changed, so
    // it is cheap to ask often. procfs answers from the kernel's own table: reading it never
    // waits on a mount.
    static std::shared_ptr<const std::vector<MountEntry>> current();
    // That table with the last names of its mount points, made once per change of the table.
    struct Snapshot {
        std::shared_ptr<const std::vector<MountEntry>> mounts;
        std::shared_ptr<const MountPointNames> names;
    };
    static Snapshot currentWithNames();
    // The mount holding the absolute `path` as written (links not followed): the deepest mount
    // point above it, the latest of mounts stacked on one point; nothing when none is.
    static const MountEntry* holding(const std::vector<MountEntry>& mounts, const QString& path);
    // The names of the mount points right inside the folder at `folder` (bytes, no trailing
    // "/"): looking one up crosses into another file system.
    static std::vector<QByteArray> mountPointsIn(const std::vector<MountEntry>& mounts, const QByteArray& folder);
    // What the mount's file system is known by: the server and export of a network file system
    // (several mounts of one share, however many mount points it has), else its device (every
    // bind mount of one file system).
    static QString sourceOf(const MountEntry& mount);
    // Mount points to show, in table order: "/", mounts under /media, /run/media and /mnt,
    // network file systems, and (in place of GIO's own fuse mount at `gvfsFolder`) the
    // shares `gvfsShares` lists there; everything else (proc, sysfs, tmpfs, overlay, /boot...)
    // is skipped.
    static QStringList volumes(const std::vector<MountEntry>& mounts, const QString& gvfsFolder,
                               const QStringList& gvfsShares);
};

} // namespace dozi
