#pragma once

#include "model/FileEntry.h"

#include <QString>

#include <vector>

namespace dozi {

// Files with one content identity digest: byte for byte the same data and resource forks.
struct DuplicateGroup {
    // 64 lower-case hexadecimal digits.
    QString digest;
    // Bytes per member: data fork plus resource fork, as measured while hashing.
    qint64 size = 0;
    std::vector<FileEntry> entries;

    // The size in decimal, a colon and the digest.
    QString id() const;
    // The bytes freed by keeping one member.
    qint64 reclaimableSize() const;

    // The order of a result: more reclaimable bytes first, then the id as plain text.
    static bool order(const DuplicateGroup& a, const DuplicateGroup& b);
};

} // namespace dozi
