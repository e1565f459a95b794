/*
 * Moves an item to a new name in one kernel call where the file system supports that, and
 * otherwise in steps: create an empty item under the final name, check that it is still there,
 * rename over it. The identity taken when the placeholder is made links those steps, since both
 * the check before the rename and the clean-up after a failure compare against it. Errors travel
 * as plain errno values, with 0 for success.
 */
#include "platform/ExclusiveRename.h"

#include "platform/UniqueFd.h"

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dozi {

namespace {

// Inode numbers are unique only within one file system, so the device has to match too.
bool sameItem(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether the reservation made here is still what the name holds, untouched.
bool stillReserved(int folder, const char* name, const struct stat& reserved)
{
    // Identity alone would miss bytes written into the reserved file, hence the size test. A
    // folder needs none, as a rename onto a folder that is not empty fails.
    struct stat now {};
    return ::fstatat(folder, name, &now, AT_SYMLINK_NOFOLLOW) == 0 && sameItem(now, reserved)
           && (S_ISDIR(now.st_mode) || now.st_size == 0);
}

void dropReservation(int folder, const char* name, const struct stat& reserved)
{
    // A folder is removed only while empty; a file only while it is still the empty one.
    if (S_ISDIR(reserved.st_mode))
        (void)::unlinkat(folder, name, AT_REMOVEDIR);
    else if (stillReserved(folder, name, reserved))
        (void)::unlinkat(folder, name, 0);
}

int renameOntoReservation(int fromFolder, const char* from, int toFolder, const char* to)
{
    struct stat source {};
    // Not following links makes a symbolic link count as the item itself, so it takes the file
    // branch.
    if (::fstatat(fromFolder, from, &source, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    struct stat reserved {};
    // The placeholder must match the source's kind: rename puts a folder only onto a folder, and
    // anything else only onto something that is not a folder.
    if (S_ISDIR(source.st_mode)) {
        if (::mkdirat(toFolder, to, 0700) != 0)
            return errno;
        if (::fstatat(toFolder, to, &reserved, AT_SYMLINK_NOFOLLOW) != 0)
            return errno;
    } else {
        UniqueFd fd(::openat(toFolder, to, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd)
            return errno;
        if (::fstat(fd.get(), &reserved) != 0) {
            // Saved first, because closing and unlinking may overwrite errno.
            const int error = errno;
            fd.reset();
            (void)::unlinkat(toFolder, to, 0);
            return error;
        }
    }
    // Something else in place of the reservation is never replaced.
    if (!stillReserved(toFolder, to, reserved))
        return EEXIST;
    if (::renameat(fromFolder, from, toFolder, to) != 0) {
        // Kept for the caller before the clean-up makes system calls of its own.
        const int error = errno;
        dropReservation(toFolder, to, reserved);
        return error;
    }
    return 0;
}

} // namespace

int exclusiveRenameAt(int fromFolder, const char* from, int toFolder, const char* to)
{
    if (::renameat2(fromFolder, from, toFolder, to, RENAME_NOREPLACE) == 0)
        return 0;
    const int error = errno;
    // Other errors are final: EEXIST, for one, means the name is taken and must not lead to the
    // fallback.
    if (error != EINVAL && error != ENOSYS)
        return error;
    return renameOntoReservation(fromFolder, from, toFolder, to);
}

} // namespace dozi
