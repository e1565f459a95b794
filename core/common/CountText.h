#pragma once

#include <QString>

namespace dozi {

// "1 item", "0 items", "37 items": the singular exactly for 1; plain decimal digits.
QString countText(qint64 count, const QString& singular, const QString& plural);

} // namespace dozi
