#include "ui/kit/RoundedPanel.h"

#include <QPainter>
#include <QPainterPath>

namespace dozi {

RoundedPanel::RoundedPanel(SheetStyle::Colour fill, double radius, Edge edge, QWidget* parent)
    : QWidget(parent), fill_(fill), radius_(radius), edge_(edge)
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
    const double inset = edge_ == Edge::flush ? 0 : 0.5;
    const QRectF shape = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    QPainterPath path;
    path.addRoundedRect(shape, radius_, radius_);
    painter.fillPath(path, SheetStyle::colour(fill_, this));
    if (edge_ == Edge::outlined) {
        painter.setPen(QPen(SheetStyle::colour(SheetStyle::Colour::border, this), 1));
        painter.drawPath(path);
    }
}

} // namespace dozi
