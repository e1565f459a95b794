#include "space/DuplicateSet.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace dozi {

DuplicateSet::DuplicateSet(const QString& digest, qint64 size, std::vector<DuplicateMember> members)
    : size(size), members(std::move(members))
{
    const QByteArray bytes = QByteArray::fromHex(digest.toLatin1());
    std::copy_n(bytes.cbegin(), std::min<qsizetype>(bytes.size(), qsizetype(digest_.size())), digest_.begin());
}

QString DuplicateSet::digest() const
{
    return QString::fromLatin1(
        QByteArray::fromRawData(reinterpret_cast<const char*>(digest_.data()), qsizetype(digest_.size())).toHex());
}

QString DuplicateSet::id() const { return QString::number(size) + QLatin1Char(':') + digest(); }

qint64 DuplicateSet::reclaimableSize() const
{
    if (members.empty())
        return 0;
    return size * qint64(members.size() - 1);
}

bool DuplicateSet::order(const DuplicateSet& a, const DuplicateSet& b)
{
    const qint64 left = a.reclaimableSize();
    const qint64 right = b.reclaimableSize();
    if (left != right)
        return left > right;
    // The ids compared as text without making them: the size's digits and the colon decide
    // unless they are the same (a colon ends both, so neither is a head of the other).
    if (a.size != b.size) {
        char left[24];
        char right[24];
        std::snprintf(left, sizeof left, "%lld:", static_cast<long long>(a.size));
        std::snprintf(right, sizeof right, "%lld:", static_cast<long long>(b.size));
        return std::strcmp(left, right) < 0;
    }
    // Hexadecimal digits of the same count order as the bytes they write.
    return a.digest_ < b.digest_;
}

} // namespace dozi
