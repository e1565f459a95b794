#pragma once

namespace dozi {

// A rename that never replaces an item: renameat2 with RENAME_NOREPLACE. Where the file system
// refuses the flag (EINVAL or ENOSYS: exFAT and NTFS through FUSE, SMB, NFS), the final name is
// first reserved atomically (an empty file made with O_CREAT|O_EXCL for a file or link, mkdirat
// for a folder) and the item is renamed onto that reservation, which replaces only the empty
// item made here a moment before; the reservation is removed again when the rename fails.
// Returns 0, or the errno of the failure with nothing changed.
int exclusiveRenameAt(int fromFolder, const char* from, int toFolder, const char* to);

} // namespace dozi
