#include "ui/presentation/DoziInteractiveStyle.h"

#include "platform/ReduceMotion.h"
#include "ui/kit/sheet/SheetStyle.h"

#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace dozi {

DoziInteractiveStyle::DoziInteractiveStyle(QWidget* parent) : QAbstractButton(parent), animation_(new QVariantAnimation(this))
{
    setAttribute(Qt::WA_Hover);
    animation_->setEasingCurve(QEasingCurve::OutCubic);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        shown_ = value.toDouble();
        update();
    });
    connect(this, &QAbstractButton::pressed, this, &DoziInteractiveStyle::follow);
    connect(this, &QAbstractButton::released, this, &DoziInteractiveStyle::follow);
}

double DoziInteractiveStyle::targetOpacity() const
{
    return isDown() ? pressedOpacity : hovered_ ? hoveredOpacity : 0;
}

bool DoziInteractiveStyle::isAnimating() const { return animation_->state() == QAbstractAnimation::Running; }

void DoziInteractiveStyle::follow()
{
    const double target = targetOpacity();
    if (target == target_)
        return;
    const bool pressing = target > target_ && isDown();
    target_ = target;
    animation_->stop();
    if (ReduceMotion::enabled() || !isVisible()) {
        shown_ = target;
        update();
        return;
    }
    animation_->setDuration(pressing ? pressMilliseconds : releaseMilliseconds);
    animation_->setStartValue(shown_);
    animation_->setEndValue(target);
    animation_->start();
}

void DoziInteractiveStyle::paintEvent(QPaintEvent*)
{
    if (shown_ <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor wash = SheetStyle::colour(SheetStyle::Colour::accent, this);
    wash.setAlphaF(float(shown_));
    painter.setPen(Qt::NoPen);
    painter.setBrush(wash);
    painter.drawRoundedRect(QRectF(rect()), radius, radius);
}

void DoziInteractiveStyle::enterEvent(QEnterEvent* event)
{
    hovered_ = true;
    follow();
    QAbstractButton::enterEvent(event);
}

void DoziInteractiveStyle::leaveEvent(QEvent* event)
{
    hovered_ = false;
    follow();
    QAbstractButton::leaveEvent(event);
}

// Pressed state changes without a signal when the pointer leaves or re-enters while held.
void DoziInteractiveStyle::mousePressEvent(QMouseEvent* event)
{
    QAbstractButton::mousePressEvent(event);
    follow();
}

void DoziInteractiveStyle::mouseReleaseEvent(QMouseEvent* event)
{
    QAbstractButton::mouseReleaseEvent(event);
    follow();
}

void DoziInteractiveStyle::mouseMoveEvent(QMouseEvent* event)
{
    QAbstractButton::mouseMoveEvent(event);
    follow();
}

void DoziInteractiveStyle::keyPressEvent(QKeyEvent* event)
{
    QAbstractButton::keyPressEvent(event);
    follow();
}

void DoziInteractiveStyle::keyReleaseEvent(QKeyEvent* event)
{
    QAbstractButton::keyReleaseEvent(event);
    follow();
}

bool DoziInteractiveStyle::hitButton(const QPoint& pos) const
{
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), radius, radius);
    return shape.contains(pos);
}

} // namespace dozi
