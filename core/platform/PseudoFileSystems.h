#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace dozi {

// Folders that scans never list: the kernel's pseudo file systems (process, device, control
// and tracing trees). Reading their files can block, act on the system or return content
// longer than the size they report, and a scan of "/" would otherwise walk into them.
class PseudoFileSystems {
public:
    // A file system type (statfs's f_type) that is one of these.
    static bool isPseudoType(long long type);

    // By path alone: the subtrees /proc, /sys, /dev and /run, except inside a drive mounted
    // under /run/media/<user>/. `path` is absolute and standardised.
    static bool inExcludedSubtree(const QString& path);

    // By type: the folder at `path` lies on a pseudo file system. A folder whose type cannot be
    // read is not one (its listing reports its own error).
    static bool onPseudoFileSystem(const QByteArray& path);
    // The same for an open descriptor.
    static bool descriptorOnPseudoFileSystem(int fd);

    // The whole test for a folder: the path rule, then the type when `readType` (the chosen
    // folder, and a folder whose device differs from its parent's: only a mount point can
    // change the file system).
    static bool neverListed(const QUrl& folder, bool readType);
};

} // namespace dozi
