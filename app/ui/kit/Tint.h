#pragma once

#include <QColor>

namespace dozi {

// `color` at `opacity` of its own alpha.
inline QColor withOpacity(QColor color, qreal opacity)
{
    color.setAlphaF(qBound(0.0, color.alphaF() * opacity, 1.0));
    return color;
}

} // namespace dozi
