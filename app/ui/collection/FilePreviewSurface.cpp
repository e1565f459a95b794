#include "ui/collection/FilePreviewSurface.h"

#include "ui/collection/CollectionAppearance.h"

#include <QPainter>

namespace dozi {

void FilePreviewSurface::paint(QPainter& painter, bool dark) const
{
    if (hidden || frame.isEmpty())
        return;
    QColor fill = CollectionAppearance::color(NativeColor::cardElevated, dark);
    fill.setAlphaF(fill.alphaF() * 0.86f);
    QColor border = CollectionAppearance::color(NativeColor::border, dark);
    border.setAlphaF(border.alphaF() * 0.65f);
    const double width = borderWidth(CollectionAppearance::increasedContrast());
    painter.setPen(QPen(border, width));
    painter.setBrush(fill);
    const double half = width / 2;
    painter.drawRoundedRect(frame.adjusted(half, half, -half, -half), 8, 8);
}

} // namespace dozi
