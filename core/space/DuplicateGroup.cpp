/*
 * Gives duplicate groups an id, a reclaimable size and an order.
 */
#include "space/DuplicateGroup.h"

namespace dozi {

QString DuplicateGroup::id() const { return QString::number(size) + QLatin1Char(':') + digest; }

qint64 DuplicateGroup::reclaimableSize() const
{
    // Without this check an empty group would yield -size, as the unsigned 0 - 1 wraps.
    if (entries.empty())
        return 0;
    return size * qint64(entries.size() - 1);
}

bool DuplicateGroup::order(const DuplicateGroup& a, const DuplicateGroup& b)
{
    const qint64 left = a.reclaimableSize();
    const qint64 right = b.reclaimableSize();
    if (left != right)
        return left > right;
    return a.id() < b.id();
}

} // namespace dozi
