#pragma once

#include "space/DuplicateMember.h"

#include <QString>

#include <array>
#include <vector>

namespace dozi {

// Files a duplicate scan found with one content identity digest: byte for byte the same data
// and resource forks. Its members are compact records (see DuplicateMember).
class DuplicateSet {
public:
    DuplicateSet() = default;
    // `digest`: 64 hexadecimal digits.
    DuplicateSet(const QString& digest, qint64 size, std::vector<DuplicateMember> members);
    // `digest`: its 32 bytes.
    DuplicateSet(const std::array<quint8, 32>& digest, qint64 size, std::vector<DuplicateMember> members)
        : size(size), members(std::move(members)), digest_(digest)
    {
    }

    // 64 lower-case hexadecimal digits.
    QString digest() const;
    // The size in decimal, a colon and the digest.
    QString id() const;
    // The bytes freed by keeping one member.
    qint64 reclaimableSize() const;

    // The order of a result: more reclaimable bytes first, then the id as plain text.
    static bool order(const DuplicateSet& a, const DuplicateSet& b);

    // Bytes per member: data fork plus resource fork, as measured while hashing.
    qint64 size = 0;
    std::vector<DuplicateMember> members;

private:
    // The digest's own bytes: a result can hold a hundred thousand sets.
    std::array<quint8, 32> digest_{};
};

} // namespace dozi
