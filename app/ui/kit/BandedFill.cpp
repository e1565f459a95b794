#include "ui/kit/BandedFill.h"

#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <cmath>

namespace dozi {

void fillInBands(QPainter& painter, const QRegion& region, const QBrush& brush)
{
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const int band = std::max(1, int(std::floor(bandRows / ratio)));
    for (const QRect& rect : region) {
        for (int top = rect.top(); top <= rect.bottom(); top += band)
            painter.fillRect(QRect(rect.left(), top, rect.width(), std::min(band, rect.bottom() + 1 - top)), brush);
    }
}

} // namespace dozi
