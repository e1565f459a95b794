/*
 * Draws a custom push button whose hover wash and press effect are two animated amounts between 0
 * and 1. Pointer and button events pick a target, animate moves the amount towards it, and each
 * step requests a repaint that reads both amounts. The widget is larger than its visible face: the
 * margin around it holds the focus ring, so sizing, hit testing and painting all work from the
 * same face rectangle. With reduced motion the amounts jump to their targets and the face does not
 * shrink.
 */
#include "ui/theme/DoziPrimaryButton.h"

#include "platform/ReduceMotion.h"
#include "ui/theme/DoziTheme.h"

#include <QEnterEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <algorithm>

namespace dozi {

namespace {

// Adds the same amount to each colour channel and leaves alpha alone. The clamp keeps the result
// valid: 0.95 plus 0.1 becomes 1.
QColor brightened(const QColor& color, qreal amount)
{
    auto channel = [amount](float value) { return std::clamp(value + float(amount), 0.0f, 1.0f); };
    return QColor::fromRgbF(channel(color.redF()), channel(color.greenF()), channel(color.blueF()), color.alphaF());
}

QPainterPath rounded(const QRectF& rect, qreal radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

} // namespace

DoziPrimaryButton::DoziPrimaryButton(const QString& text, QWidget* parent)
    : QPushButton(text, parent), hoverAnimation_(new QVariantAnimation(this)), pressAnimation_(new QVariantAnimation(this))
{
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::ArrowCursor);
    setFocusPolicy(Qt::StrongFocus);
    applyFont();
    for (auto* animation : {hoverAnimation_, pressAnimation_})
        animation->setEasingCurve(QEasingCurve::OutQuad);
    connect(hoverAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        hoverAmount_ = value.toReal();
        update();
    });
    connect(pressAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        pressAmount_ = value.toReal();
        update();
    });
    connect(this, &QAbstractButton::pressed, this, [this] {
        animate(pressAnimation_, pressAmount_, pressedLook() ? 1 : 0, pressDurationMs);
        // The wash goes while pressed.
        animate(hoverAnimation_, hoverAmount_, 0, hoverDurationMs);
    });
    connect(this, &QAbstractButton::released, this, [this] {
        animate(pressAnimation_, pressAmount_, 0, pressDurationMs);
        // The wash returns only if the pointer is still over the button; hovered_ is kept up to
        // date during the press for this.
        animate(hoverAnimation_, hoverAmount_, hovered_ && isEnabled() ? 1 : 0, hoverDurationMs);
    });
    ReduceMotion& desktop = ReduceMotion::shared();
    reduceMotion_ = desktop.isOn();
    connect(&desktop, &ReduceMotion::changed, this, [this](bool on) {
        if (followsDesktop_)
            reduceMotion_ = on;
    });
}

void DoziPrimaryButton::setControlSize(DoziControlSize size)
{
    controlSize_ = size;
    applyFont();
    updateGeometry();
    update();
}

// Detaches the button from the desktop setting, so later changes of that setting no longer
// overwrite the chosen value.
void DoziPrimaryButton::setReduceMotion(bool on)
{
    followsDesktop_ = false;
    reduceMotion_ = on;
    update();
}

int DoziPrimaryButton::fontPixelSize(DoziControlSize size)
{
    switch (size) {
    case DoziControlSize::mini:
        return 11;
    case DoziControlSize::small:
        return 12;
    // The larger sizes keep the regular label size and differ in face height, 36 against 30.
    default:
        return 13;
    }
}

int DoziPrimaryButton::minimumFaceHeight(DoziControlSize size)
{
    switch (size) {
    case DoziControlSize::mini:
        return 22;
    case DoziControlSize::small:
        return 25;
    case DoziControlSize::regular:
        return 30;
    case DoziControlSize::large:
    case DoziControlSize::extraLarge:
        return 36;
    }
    return 30;
}

void DoziPrimaryButton::applyFont()
{
    // Starts from the current font so that the family is kept, and replaces only size and weight.
    // sizeHint measures with this font, which is why setControlSize applies it before updating the
    // geometry.
    QFont labelFont = font();
    labelFont.setPixelSize(fontPixelSize(controlSize_));
    labelFont.setWeight(QFont::DemiBold);
    setFont(labelFont);
}

QRectF DoziPrimaryButton::faceRect() const { return QRectF(rect()).adjusted(ringOutset, ringOutset, -ringOutset, -ringOutset); }

QSize DoziPrimaryButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    int width = metrics.horizontalAdvance(text()) + 2 * horizontalPadding;
    int height = metrics.height();
    if (!icon().isNull()) {
        width += iconSize().width() + 6;
        height = std::max(height, iconSize().height());
    }
    // The minimums apply to the face, and the ring margin is added afterwards on both sides. A
    // mini button whose text is 14 high gets a face of 22, plus twice the ring outset.
    width = std::max(width, minimumFaceWidth);
    height = std::max(height, minimumFaceHeight(controlSize_));
    return QSize(width + 2 * ringOutset, height + 2 * ringOutset);
}

QSize DoziPrimaryButton::minimumSizeHint() const { return sizeHint(); }

// Clicks count only inside the rounded face, so the ring margin and the cut-off corners do not
// press the button.
bool DoziPrimaryButton::hitButton(const QPoint& pos) const { return rounded(faceRect(), cornerRadius).contains(pos); }

// Starts from the current amount, not from an end point, so an interrupted effect turns round
// without a jump: a release at 0.4 runs from 0.4 back to 0. The running animation is stopped
// first, or it would go on overwriting the value.
void DoziPrimaryButton::animate(QVariantAnimation* animation, qreal& value, qreal target, int duration)
{
    animation->stop();
    if (reduceMotion_ || value == target) {
        value = target;
        update();
        return;
    }
    animation->setDuration(duration);
    animation->setStartValue(value);
    animation->setEndValue(target);
    animation->start();
}

void DoziPrimaryButton::setHovered(bool hovered)
{
    hovered_ = hovered;
    // The pointer is recorded even when the wash may not show, as while the button is held down.
    animate(hoverAnimation_, hoverAmount_, hovered && isEnabled() && !isDown() ? 1 : 0, hoverDurationMs);
}

void DoziPrimaryButton::enterEvent(QEnterEvent* event)
{
    QPushButton::enterEvent(event);
    setHovered(true);
}

void DoziPrimaryButton::leaveEvent(QEvent* event)
{
    QPushButton::leaveEvent(event);
    setHovered(false);
}

void DoziPrimaryButton::changeEvent(QEvent* event)
{
    QPushButton::changeEvent(event);
    switch (event->type()) {
    case QEvent::EnabledChange:
        if (!isEnabled()) {
            // Both animations must stop before the amounts are cleared, or their next step would
            // bring the old look back.
            hoverAnimation_->stop();
            pressAnimation_->stop();
            hoverAmount_ = 0;
            pressAmount_ = 0;
        }
        update();
        break;
    case QEvent::PaletteChange:
    case QEvent::ApplicationPaletteChange:
        update();
        break;
    default:
        break;
    }
}

void DoziPrimaryButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool enabled = isEnabled();
    const QRectF face = faceRect();

    // The focus ring stays where it is: only the face shrinks.
    if (enabled && hasFocus()) {
        // A pen is centred on its path, so the path moves inwards by half the width to keep the
        // stroke within the margin. With a width of 2 that is 1 pixel, and the corner radius
        // shrinks by the same amount.
        const qreal inset = ringWidth / 2;
        QPen pen(DoziTheme::accentText().color(), ringWidth);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        const QRectF ring = face.adjusted(-ringOutset + inset, -ringOutset + inset, ringOutset - inset, ringOutset - inset);
        painter.drawRoundedRect(ring, ringRadius - inset, ringRadius - inset);
    }

    const qreal press = enabled ? pressAmount_ : 0;
    if (!reduceMotion_ && press > 0) {
        // The scale falls from 1 to pressedScale as press goes from 0 to 1. Translating to the
        // centre and back makes the face shrink in place, and the transform stays on for the fill,
        // border, icon and text below.
        const qreal scale = 1 - (1 - pressedScale) * press;
        painter.translate(face.center());
        painter.scale(scale, scale);
        painter.translate(-face.center());
    }
    const qreal brightness = pressedBrightness * press;

    QColor fill = enabled ? DoziTheme::accent().color() : DoziTheme::cardElevated().color();
    painter.setPen(Qt::NoPen);
    painter.setBrush(brightened(fill, brightness));
    painter.drawPath(rounded(face, cornerRadius));
    if (enabled && hoverAmount_ > 0) {
        // The wash is white at no more than 8 percent opacity; a hover amount of 0.5 gives 0.04.
        painter.setBrush(QColor::fromRgbF(1, 1, 1, float(0.08 * hoverAmount_)));
        painter.drawPath(rounded(face, cornerRadius));
    }
    const qreal inset = borderWidth / 2;
    QColor stroke = enabled ? QColor::fromRgbF(0, 0, 0, 0.13f) : DoziTheme::border().color();
    painter.setPen(QPen(stroke, borderWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(face.adjusted(inset, inset, -inset, -inset), cornerRadius - inset, cornerRadius - inset);

    const QColor ink = brightened(enabled ? DoziTheme::onAccent().color() : DoziTheme::secondaryInk().color(), brightness);
    QRectF content = face.adjusted(horizontalPadding, 0, -horizontalPadding, 0);
    const QFontMetrics metrics(font());
    const int textWidth = metrics.horizontalAdvance(text());
    if (!icon().isNull()) {
        const QSize iconExtent = iconSize();
        // Icon, gap and text are centred as one group. With a 16 wide icon and 58 wide text the
        // total is 80, so the icon starts 40 left of the centre and the text 18 left of it. The
        // gap of 6 must match the one in sizeHint.
        const qreal total = iconExtent.width() + 6 + textWidth;
        const qreal left = content.center().x() - total / 2;
        const QRectF iconRect(left, content.center().y() - iconExtent.height() / 2.0, iconExtent.width(),
                              iconExtent.height());
        icon().paint(&painter, iconRect.toRect(), Qt::AlignCenter, enabled ? QIcon::Normal : QIcon::Disabled);
        content.setLeft(left + iconExtent.width() + 6);
        content.setWidth(textWidth + 1);
    }
    painter.setPen(ink);
    painter.setFont(font());
    painter.drawText(content, Qt::AlignCenter | Qt::TextSingleLine, text());
}

} // namespace dozi
