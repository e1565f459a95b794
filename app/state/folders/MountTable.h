#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace dozi {

// One line of /proc/self/mountinfo.
struct MountEntry {
    QString mountPoint; // its \040-style escapes decoded
    QString fileSystem;
    QString source;
    qint64 id = -1; // the table's number for the mount, never reused while it is mounted
};

// Reading the mount table and choosing the volumes a sidebar shows.
struct MountTable {
    static std::vector<MountEntry> parse(const QByteArray& mountinfo);
    // The whole text of an open mountinfo, read again from its start (which also clears the
    // kernel's note that the table changed).
    static QByteArray readAgain(int fd);
    // Mount points to show, in table order: "/", mounts under /media, /run/media and /mnt,
    // network file systems, and (in place of GIO's own fuse mount at `gvfsFolder`) the
    // shares `gvfsShares` lists there; everything else (proc, sysfs, tmpfs, overlay, /boot...)
    // is skipped.
    // The mount holding the absolute `path` as written (links not followed): the deepest mount
    // point above it, the latest of mounts stacked on one point; nothing when none is.
    static const MountEntry* holding(const std::vector<MountEntry>& mounts, const QString& path);
    static QStringList volumes(const std::vector<MountEntry>& mounts, const QString& gvfsFolder,
                               const QStringList& gvfsShares);
};

} // namespace dozi
