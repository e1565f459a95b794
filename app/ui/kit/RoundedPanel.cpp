#include "ui/kit/RoundedPanel.h"

#include <QPainter>
#include <QPainterPath>

namespace dozi {

RoundedPanel::RoundedPanel(SheetStyle::Colour fill, double radius, bool outlined, QWidget* parent)
    : QWidget(parent), fill_(fill), radius_(radius), outlined_(outlined)
{
}

void RoundedPanel::setFill(SheetStyle::Colour fill)
{
    if (fill == fill_)
        return;
    fill_ = fill;
    update();
}

void RoundedPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(shape, radius_, radius_);
    painter.fillPath(path, SheetStyle::colour(fill_, this));
    if (outlined_) {
        painter.setPen(QPen(SheetStyle::colour(SheetStyle::Colour::border, this), 1));
        painter.drawPath(path);
    }
}

} // namespace dozi
