#include "platform/WriteAccess.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <linux/magic.h>
#include <linux/securebits.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace dozi {

namespace {

// What faccessat checks with: the real user, with the override capability only when that
// user is root (and nothing has turned that rule off).
struct Process {
    bool known = false;
    uid_t user = 0;
    bool rootOverrides = false;
};

bool inInitialUserNamespace()
{
    FILE* map = std::fopen("/proc/self/uid_map", "re");
    if (!map)
        return false;
    unsigned long inside = 1, outside = 1, count = 0;
    const int read = std::fscanf(map, "%lu %lu %lu", &inside, &outside, &count);
    int more = 0;
    if (read == 3)
        more = std::fgetc(map) == '\n' ? std::fgetc(map) : 1;
    std::fclose(map);
    return read == 3 && inside == 0 && outside == 0 && count == 4294967295UL && more == EOF;
}

bool hasPermittedCapability(int capability)
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    return (data[capability / 32].permitted & (1u << (capability % 32))) != 0;
}

const Process& process()
{
    static const Process current = [] {
        Process p;
        // A security module that checks each access (SELinux, Smack) may refuse what the modes
        // allow: then only the kernel knows.
        if (::access("/sys/fs/selinux/enforce", F_OK) == 0 || ::access("/sys/fs/smackfs", F_OK) == 0)
            return p;
        const int securebits = ::prctl(PR_GET_SECUREBITS);
        if (securebits < 0)
            return p;
        p.known = true;
        p.user = ::getuid();
        p.rootOverrides = p.user == 0 && !(securebits & SECBIT_NO_SETUID_FIXUP) && inInitialUserNamespace()
            && hasPermittedCapability(CAP_DAC_OVERRIDE);
        return p;
    }();
    return current;
}

// File systems whose write check is the kernel's generic one (no check of their own).
bool genericPermissions(long type)
{
    return type == EXT4_SUPER_MAGIC || type == XFS_SUPER_MAGIC || type == TMPFS_MAGIC;
}

} // namespace

WriteAccess::WriteAccess(int folder)
{
    if (!process().known)
        return;
    struct statfs system;
    struct stat identity;
    if (::fstatfs(folder, &system) != 0 || ::fstat(folder, &identity) != 0)
        return;
    if (!genericPermissions(long(system.f_type)) || (system.f_flags & ST_RDONLY))
        return;
    usable_ = true;
    deviceMajor_ = major(identity.st_dev);
    deviceMinor_ = minor(identity.st_dev);
}

std::optional<bool> WriteAccess::of(const struct statx& item) const
{
    constexpr unsigned needed = STATX_TYPE | STATX_MODE | STATX_UID;
    constexpr unsigned long long attributes = STATX_ATTR_IMMUTABLE | STATX_ATTR_MOUNT_ROOT;
    if (!usable_ || (item.stx_mask & needed) != needed || (item.stx_attributes_mask & attributes) != attributes
        || (item.stx_attributes & attributes) != 0)
        return std::nullopt;
    // A link's own check is left to the kernel; another device may be another file system.
    if (S_ISLNK(item.stx_mode) || item.stx_dev_major != deviceMajor_ || item.stx_dev_minor != deviceMinor_)
        return std::nullopt;
    const Process& p = process();
    if (p.rootOverrides)
        return true;
    if (p.user == item.stx_uid)
        return (item.stx_mode & S_IWUSR) != 0;
    return std::nullopt; // groups and access lists: the kernel's to say
}

bool WriteAccess::surelySearchable(const struct stat& folder) const
{
    if (!usable_ || !S_ISDIR(folder.st_mode) || major(folder.st_dev) != deviceMajor_
        || minor(folder.st_dev) != deviceMinor_)
        return false;
    const Process& p = process();
    // The owner's own bits decide for the owner, whatever an access list says of others.
    return p.rootOverrides || (p.user == folder.st_uid && (folder.st_mode & S_IXUSR) != 0);
}

} // namespace dozi
