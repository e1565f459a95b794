#include "ui/standins/DoziInteractiveStyle.h"

#include "ui/sheets/SheetStyle.h"

#include <QPainter>
#include <QPainterPath>

namespace dozi {

DoziInteractiveStyle::DoziInteractiveStyle(QWidget* parent) : QAbstractButton(parent)
{
    setAttribute(Qt::WA_Hover);
}

void DoziInteractiveStyle::paintEvent(QPaintEvent*)
{
    const double opacity = isDown() ? pressedOpacity : hovered_ ? hoveredOpacity : 0;
    if (opacity <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor wash = SheetStyle::colour(SheetStyle::Colour::accent, this);
    wash.setAlphaF(float(opacity));
    painter.setPen(Qt::NoPen);
    painter.setBrush(wash);
    painter.drawRoundedRect(QRectF(rect()), radius, radius);
}

void DoziInteractiveStyle::enterEvent(QEnterEvent* event)
{
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void DoziInteractiveStyle::leaveEvent(QEvent* event)
{
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

bool DoziInteractiveStyle::hitButton(const QPoint& pos) const
{
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), radius, radius);
    return shape.contains(pos);
}

} // namespace dozi
