/*
 * Turns an item's selection, hover, press and folder flags into a fill, a stroke and a line width,
 * and paints them as a rounded rectangle. Changing a flag shows nothing by itself: updateHighlight
 * must run afterwards to store the new target and start the fade. From then on current mixes the
 * fill for a given moment and paint draws that mix. No timer or clock is used here, so the times
 * given to updateHighlight, current and paint must come from the same one.
 */
#include "ui/collection/FileCellView.h"

#include "ui/collection/CollectionAppearance.h"
#include "ui/collection/CollectionPainting.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace dozi {

namespace {

QColor withAlpha(QColor colour, double opacity)
{
    colour.setAlphaF(float(colour.alphaF() * opacity));
    return colour;
}

QColor blend(const QColor& a, const QColor& b, double t)
{
    const auto mix = [t](float x, float y) { return x + (y - x) * float(t); };
    QColor result;
    result.setRgbF(mix(a.redF(), b.redF()), mix(a.greenF(), b.greenF()), mix(a.blueF(), b.blueF()),
                   mix(a.alphaF(), b.alphaF()));
    return result;
}

} // namespace

FileCellView::Highlight FileCellView::target(bool selected, bool hovered, bool pressed, bool isFolder, bool dark,
                                             bool contrast)
{
    const QColor accent = CollectionAppearance::color(NativeColor::accent, dark);
    Highlight highlight;
    // The first match wins, so a pressed item under the pointer shows the press tint, and a folder
    // is transparent only while nothing else applies.
    if (selected && pressed)
        highlight.fill = withAlpha(accent, 0.29);
    else if (selected)
        highlight.fill = withAlpha(accent, 0.20);
    else if (pressed)
        highlight.fill = withAlpha(accent, 0.12);
    else if (hovered)
        highlight.fill = CollectionAppearance::color(NativeColor::hover, dark);
    else if (isFolder)
        highlight.fill = Qt::transparent;
    else
        highlight.fill = withAlpha(CollectionAppearance::color(NativeColor::card, dark), 0.30);
    // The stroke ignores `pressed`: an item that is pressed but neither selected nor hovered gets
    // a tinted fill without an outline.
    if (selected)
        highlight.stroke = withAlpha(accent, 0.72);
    else if (hovered)
        highlight.stroke = CollectionAppearance::color(NativeColor::border, dark);
    else
        highlight.stroke = Qt::transparent;
    highlight.lineWidth = contrast ? 1.5 : 0.75;
    return highlight;
}

void FileCellView::updateHighlight(double duration, bool dark, double now)
{
    // Read before target_ is replaced, because current mixes towards target_. A fade interrupted
    // halfway thus goes on from the colour on screen instead of jumping.
    const QColor onScreen = current(now).fill;
    target_ = target(selected, hovered, pressed, isFolder, dark, CollectionAppearance::increasedContrast());
    if (duration > 0 && !CollectionAppearance::reduceMotion()) {
        // Before the first highlight the fill is an invalid colour; starting from the target
        // itself then avoids a fade out of black.
        from_ = onScreen.isValid() ? onScreen : target_.fill;
        start_ = now;
        duration_ = duration;
    } else {
        duration_ = 0;
    }
}

FileCellView::Highlight FileCellView::current(double now) const
{
    if (!animating(now))
        return target_;
    Highlight shown = target_;
    // Only the fill fades; stroke and line width switch at once. The division is sound because
    // animating has already required a duration above 0, and the clamp covers a `now` earlier than
    // the start.
    shown.fill = blend(from_, target_.fill, std::clamp((now - start_) / duration_, 0.0, 1.0));
    return shown;
}

void FileCellView::paint(QPainter& painter, const QRectF& bounds, double now) const
{
    const Highlight shown = current(now);
    if (shown.fill.alpha() == 0 && shown.stroke.alpha() == 0)
        return;
    // The key holds each highlight value that paintShape draws with. A new one that alters the
    // picture belongs in the key too, or two different highlights would share one.
    const QString key = QStringLiteral("cell|%1|%2|%3").arg(shown.fill.rgba()).arg(shown.stroke.rgba()).arg(shown.lineWidth);
    CollectionPainting::drawShape(painter, bounds, key, animating(now),
                                  [&](QPainter& target, const QRectF& at) { paintShape(target, at, shown); });
}

void FileCellView::paintShape(QPainter& painter, const QRectF& bounds, const Highlight& shown)
{
    QPainterPath path;
    // The inset of 1 leaves room for the outer half of the stroke, at most 0.75 with the 1.5 line
    // of increased contrast.
    path.addRoundedRect(bounds.adjusted(1, 1, -1, -1), 9, 9);
    const auto draw = [&] {
        painter.fillPath(path, shown.fill);
        if (shown.stroke.alpha() > 0) {
            painter.setPen(QPen(shown.stroke, shown.lineWidth));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(path);
        }
    };
    // Drawn in bands of a few pixel rows: the raster engine hands a shape of many spans to
    // worker threads and waits for them, which costs a row's highlight more than the drawing.
    // Each pixel's coverage is the same with the band's clip as without it.
    constexpr int bandRows = 16;
    const QTransform& transform = painter.transform();
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QPointF at = transform.map(bounds.topLeft()) * ratio;
    // Bands must begin on whole device pixels, since a clip edge through a pixel row would leave a
    // seam. A fractional ratio such as 1.25, a scaled or rotated painter, or a shape of 16 rows or
    // fewer is therefore drawn in one go.
    const bool onGrid = ratio == std::round(ratio) && at.y() == std::round(at.y());
    if (transform.type() > QTransform::TxTranslate || !onGrid || bounds.height() * ratio <= bandRows) {
        draw();
        return;
    }
    const double band = bandRows / ratio;
    // At ratio 1 a height of 100 grows to 104 with the margin: six bands of 16 rows and a last one
    // of 8.
    const QRectF outer = bounds.adjusted(-2, -2, 2, 2);
    for (double top = outer.top(); top < outer.bottom(); top += band) {
        painter.save();
        // Intersecting respects the caller's clip, and the restore below brings that clip back;
        // without it each band would be cut against the one before and come out empty.
        painter.setClipRect(QRectF(outer.left(), top, outer.width(), std::min(band, outer.bottom() - top)),
                            Qt::IntersectClip);
        draw();
        painter.restore();
    }
}

bool FileCellView::performPress() const
{
    if (!onPress)
        return false;
    onPress();
    return true;
}

} // namespace dozi
