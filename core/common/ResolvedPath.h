#pragma once

#include <QByteArray>

namespace dozi {

// The absolute path with every symbolic link in it resolved. A path that does not exist is
// resolved through its longest existing parent with the missing components appended, so a
// missing folder below a link still shows the link, and one below real folders reads as
// itself. A path that cannot be resolved for another reason comes back unchanged.
QByteArray resolvedPath(const QByteArray& path);

} // namespace dozi
