/*
 * Resolves links with realpath(), and for a missing path climbs towards the root until a parent
 * resolves.
 */
#include "common/ResolvedPath.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace dozi {

QByteArray resolvedPath(const QByteArray& path)
{
    if (!path.startsWith('/') || path.contains('\0'))
        return path;
    char buffer[PATH_MAX];
    if (::realpath(path.constData(), buffer))
        return QByteArray(buffer);
    if (errno != ENOENT && errno != ENOTDIR)
        return path;
    const qsizetype slash = path.lastIndexOf('/');
    if (slash <= 0)
        return path;
    const QByteArray parent = resolvedPath(path.left(slash));
    // A parent that resolves to "/" is dropped, so "/link/x" gives "/x", not "//x".
    return (parent == "/" ? QByteArray() : parent) + path.mid(slash);
}

} // namespace dozi
