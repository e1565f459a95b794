#pragma once

#include "common/CancellationFlag.h"
#include "common/Result.h"

#include <QUrl>

namespace dozi {

// Copies one item (a file, a folder with everything under it, or a symbolic link as a
// link) to a destination that must not exist yet. Works on directory descriptors and
// never follows a link. Each copy keeps the data, the mode bits, the owner where the
// caller may set it, every extended attribute except the system-managed security.* and
// trusted.* ones (so user.* attributes, tags and POSIX ACLs come along), and the access
// and modification times to the nanosecond; a folder's times are set after its children.
//
// Data goes by reflink (FICLONE), then copy_file_range, then read/write. A file that
// yields fewer bytes than its size had when it was opened is an error.
//
// On failure whatever was created stays at the destination: the caller decides what
// happens to it. A copy whose `stop` is set writes nothing more and fails as cancelled; it
// is looked at before each block of data and each entry.
class TreeCopy {
public:
    static Status copy(const QUrl& source, const QUrl& destination, const CancellationFlag& stop = {});

    // Removes an item the operation made itself (a staging copy, archive or folder) with
    // everything under it, by descriptor and without following any link. A folder that does
    // not let its owner write is opened up first: it is the operation's own copy.
    static Status remove(const QUrl& item);
};

} // namespace dozi
