#include "listing/ChildFacts.h"

#include "platform/FileFlags.h"

#include <cstring>
#include <sys/sysmacros.h>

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

struct statx ChildFacts::item() const
{
    struct statx item;
    std::memset(&item, 0, sizeof item);
    item.stx_mask = mask_;
    item.stx_attributes = attributes_;
    item.stx_attributes_mask = attributesMask_;
    item.stx_ino = inode_;
    item.stx_size = size_;
    item.stx_mtime = modifiedAt_;
    item.stx_ctime = changedAt_;
    item.stx_btime = bornAt_;
    item.stx_nlink = linkCount_;
    item.stx_uid = user_;
    item.stx_gid = group_;
    item.stx_dev_major = deviceMajor_;
    item.stx_dev_minor = deviceMinor_;
    item.stx_mode = mode_;
    return item;
}

bool ChildFacts::isDataless() const { return dozi::isDataless(item()); }

quint64 ChildFacts::device() const { return quint64(makedev(deviceMajor_, deviceMinor_)); }

} // namespace dozi
