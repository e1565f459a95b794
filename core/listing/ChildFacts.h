#pragma once

#include <QtGlobal>

#include <fcntl.h>
#include <sys/stat.h>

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
    quint64 device() const;
    quint64 inode() const { return inode_; }
    quint32 linkCount() const { return linkCount_; }
    qint64 size() const { return qint64(size_); }
    const struct statx_timestamp& modifiedAt() const { return modifiedAt_; }
    // Whether it is a placeholder whose contents are elsewhere (isDataless of its statx).
    bool isDataless() const;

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

} // namespace dozi
