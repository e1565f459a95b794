#pragma once

#include "platform/FileFlags.h"

#include <QtGlobal>

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace dozi {

// What looking a child up found, kept with a child a listing holds by name: the fields of its
// statx that the app reads (about half of it), so a walk can judge the child, and make its
// whole entry, without looking it up again on its own thread.
class ChildFacts {
public:
    explicit ChildFacts(const struct statx& item);

    // The statx as found, less the fields not kept (zero, and out of stx_mask).
    struct statx item() const;

    quint16 mode() const { return mode_; }
    quint64 device() const { return quint64(makedev(deviceMajor_, deviceMinor_)); }
    quint64 inode() const { return inode_; }
    quint32 linkCount() const { return linkCount_; }
    qint64 size() const { return qint64(size_); }
    const struct statx_timestamp& modifiedAt() const { return modifiedAt_; }
    // Whether it is a placeholder whose contents are elsewhere (isDataless of its statx).
    bool isDataless() const { return dozi::isDataless(item()); }

private:
    quint64 attributes_;
    quint64 attributesMask_;
    quint64 inode_;
    quint64 size_;
    struct statx_timestamp modifiedAt_;
    struct statx_timestamp changedAt_;
    struct statx_timestamp bornAt_;
    quint32 mask_;
    quint32 linkCount_;
    quint32 user_;
    quint32 group_;
    quint32 deviceMajor_;
    quint32 deviceMinor_;
    quint16 mode_;
};

inline struct statx ChildFacts::item() const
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

} // namespace dozi
