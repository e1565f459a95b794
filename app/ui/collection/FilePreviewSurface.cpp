#include "ui/collection/FilePreviewSurface.h"

#include "ui/collection/CollectionAppearance.h"
#include "ui/collection/CollectionPainting.h"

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
    const QString key = QStringLiteral("surface|%1|%2|%3").arg(fill.rgba()).arg(border.rgba()).arg(width);
    CollectionPainting::drawShape(painter, frame, key, false, [&](QPainter& target, const QRectF& bounds) {
        target.setPen(QPen(border, width));
        target.setBrush(fill);
        const double half = width / 2;
        target.drawRoundedRect(bounds.adjusted(half, half, -half, -half), 8, 8);
    });
}

} // namespace dozi
