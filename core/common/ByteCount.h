#pragma once

#include <QString>

namespace dozi {

// A byte count as file sizes are shown everywhere in the application: decimal units, one
// decimal place, in the user's locale.
QString formattedByteCount(qint64 bytes);

} // namespace dozi
