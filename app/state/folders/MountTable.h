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
};

// Reading the mount table and choosing the volumes a sidebar shows.
struct MountTable {
    static std::vector<MountEntry> parse(const QByteArray& mountinfo);
    // Mount points to show, in table order: "/", mounts under /media, /run/media and /mnt,
    // network file systems, and (in place of GIO's own fuse mount at `gvfsFolder`) the
    // shares `gvfsShares` lists there; everything else (proc, sysfs, tmpfs, overlay, /boot...)
    // is skipped.
    static QStringList volumes(const std::vector<MountEntry>& mounts, const QString& gvfsFolder,
                               const QStringList& gvfsShares);
};

} // namespace dozi
