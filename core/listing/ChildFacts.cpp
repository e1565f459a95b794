#include "listing/ChildFacts.h"

namespace dozi {

namespace {

constexpr quint32 keptFields = STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_UID | STATX_GID | STATX_MTIME
    | STATX_CTIME | STATX_INO | STATX_SIZE | STATX_BTIME;

} // namespace

ChildFacts::ChildFacts(const struct statx& item)
    : attributes_(item.stx_attributes), attributesMask_(item.stx_attributes_mask), inode_(item.stx_ino),
      size_(item.stx_size), modifiedAt_(item.stx_mtime), changedAt_(item.stx_ctime), bornAt_(item.stx_btime),
      mask_(item.stx_mask & keptFields), linkCount_(item.stx_nlink), user_(item.stx_uid), group_(item.stx_gid),
      deviceMajor_(item.stx_dev_major), deviceMinor_(item.stx_dev_minor), mode_(item.stx_mode)
{
}

} // namespace dozi
