/*
 * Judges folders by two independent tests: the text of the path, and the type statfs reports.
 * neverListed joins them, path first, so an excluded path costs no system call. A failed statfs
 * counts as not pseudo, which leaves the folder to be listed.
 */
#include "platform/PseudoFileSystems.h"

#include "common/FileUrl.h"

#include <QStringList>

#include <linux/magic.h>
#include <sys/vfs.h>

namespace dozi {

namespace {

// Types <linux/magic.h> does not name; the kernel's own values.
constexpr long long configfsMagic = 0x62656570;
constexpr long long mqueueMagic = 0x19800202;
constexpr long long fusectlMagic = 0x65735543;

bool underOrAt(const QString& path, QLatin1StringView folder)
{
    // The character after the prefix must be a slash, so "/proc" and "/proc/1" match but
    // "/process" does not. The size test keeps at() in range.
    return path == folder || (path.startsWith(folder) && path.size() > folder.size() && path.at(folder.size()) == u'/');
}

} // namespace

bool PseudoFileSystems::isPseudoType(long long type)
{
    // f_type is a signed word that some types fill with the high bit set: compare 32 bits.
    switch (static_cast<unsigned int>(type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEVPTS_SUPER_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case static_cast<unsigned int>(configfsMagic):
    case BPF_FS_MAGIC:
    case EFIVARFS_MAGIC:
    case PSTOREFS_MAGIC:
    case static_cast<unsigned int>(mqueueMagic):
    case BINFMTFS_MAGIC:
    case static_cast<unsigned int>(fusectlMagic):
    case NSFS_MAGIC:
    case SELINUX_MAGIC:
        return true;
    // tmpfs is not among the types above, so a /dev or /run kept on one is caught by its path
    // alone.
    default:
        return false;
    }
}

bool PseudoFileSystems::inExcludedSubtree(const QString& path)
{
    if (underOrAt(path, QLatin1StringView("/proc")) || underOrAt(path, QLatin1StringView("/sys")) ||
        underOrAt(path, QLatin1StringView("/dev")))
        return true;
    if (!underOrAt(path, QLatin1StringView("/run")))
        return false;
    // /run/media/<user>/<drive>/... is a removable drive, not the runtime tree.
    const QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
    // "/run/media/u/disk" gives four parts and is allowed. "/run/media/u" gives three and stays
    // excluded, as does the rest of /run.
    return !(parts.size() >= 4 && parts.at(1) == QLatin1StringView("media"));
}

bool PseudoFileSystems::onPseudoFileSystem(const QByteArray& path)
{
    // statfs stops at the first NUL, so it would answer for a different, shorter path.
    if (path.contains('\0'))
        return false;
    struct statfs info;
    if (::statfs(path.constData(), &info) != 0)
        return false;
    return isPseudoType(static_cast<long long>(info.f_type));
}

bool PseudoFileSystems::descriptorOnPseudoFileSystem(int fd)
{
    struct statfs info;
    if (::fstatfs(fd, &info) != 0)
        return false;
    return isPseudoType(static_cast<long long>(info.f_type));
}

bool PseudoFileSystems::neverListed(const QUrl& folder, bool readType)
{
    if (inExcludedSubtree(urlPath(folder)))
        return true;
    return readType && onPseudoFileSystem(pathBytes(folder));
}

} // namespace dozi
