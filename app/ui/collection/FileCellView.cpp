#include "ui/collection/FileCellView.h"

#include "ui/collection/CollectionAppearance.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPixmapCache>

#include <algorithm>
#include <array>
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
    const QColor onScreen = current(now).fill;
    target_ = target(selected, hovered, pressed, isFolder, dark, CollectionAppearance::increasedContrast());
    if (duration > 0 && !CollectionAppearance::reduceMotion()) {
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
    shown.fill = blend(from_, target_.fill, std::clamp((now - start_) / duration_, 0.0, 1.0));
    return shown;
}

void FileCellView::paint(QPainter& painter, const QRectF& bounds, double now) const
{
    const Highlight shown = current(now);
    if (shown.fill.alpha() == 0 && shown.stroke.alpha() == 0)
        return;
    // A highlight is copied from a picture made once per size, colours and offset within a
    // pixel: a rounded shape filled and stroked anew costs many times a copy, and a list
    // repaints one per row. Every tile of a fade shows the same colours on a frame, so a
    // frame's picture serves them all. A scaled or rotated one is drawn directly.
    const QTransform& transform = painter.transform();
    if (transform.type() > QTransform::TxTranslate || !painter.device()) {
        paintShape(painter, bounds, shown);
        return;
    }
    const qreal ratio = painter.device()->devicePixelRatioF();
    const QPointF pixel = transform.map(bounds.topLeft()) * ratio;
    const QPointF whole(std::floor(pixel.x()), std::floor(pixel.y()));
    const QPointF offset = (pixel - whole) / ratio;
    const QString key = QStringLiteral("cell|%1|%2|%3|%4x%5|%6|%7,%8")
                            .arg(shown.fill.rgba())
                            .arg(shown.stroke.rgba())
                            .arg(shown.lineWidth)
                            .arg(bounds.width())
                            .arg(bounds.height())
                            .arg(ratio)
                            .arg(offset.x())
                            .arg(offset.y());
    const auto make = [&] {
        const QSizeF size = (QSizeF(offset.x(), offset.y()) + bounds.size()) * ratio;
        QImage image(QSize(int(std::ceil(size.width())), int(std::ceil(size.height()))),
                     QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        QPainter shape(&image);
        shape.setRenderHints(painter.renderHints());
        paintShape(shape, QRectF(offset, bounds.size()), shown);
        shape.end();
        return image;
    };
    // Drawn at whole device pixels, where a copy is exact.
    const QPointF origin = transform.inverted().map(whole / ratio);
    if (animating(now))
        painter.drawImage(origin, fadePicture(key, make));
    else
        painter.drawPixmap(origin, restingPicture(key, make));
}

QPixmap FileCellView::restingPicture(const QString& key, const std::function<QImage()>& make)
{
    QPixmap pixmap;
    if (!QPixmapCache::find(key, &pixmap)) {
        pixmap = QPixmap::fromImage(make());
        QPixmapCache::insert(key, pixmap);
    }
    return pixmap;
}

QImage FileCellView::fadePicture(const QString& key, const std::function<QImage()>& make)
{
    // A fade's colours last one frame: its pictures stay out of the shared cache, where they
    // would push out the resting ones. A frame's worth covers tiles at different offsets and
    // fading from different colours at once. Images, not pixmaps, may outlive the application.
    struct Entry {
        QString key;
        QImage image;
    };
    static std::array<Entry, 32> recent;
    static size_t next = 0;
    for (const Entry& entry : recent) {
        if (entry.key == key)
            return entry.image;
    }
    Entry& slot = recent[next];
    next = (next + 1) % recent.size();
    slot = {key, make()};
    return slot.image;
}

void FileCellView::paintShape(QPainter& painter, const QRectF& bounds, const Highlight& shown)
{
    QPainterPath path;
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
    const bool onGrid = ratio == std::round(ratio) && at.y() == std::round(at.y());
    if (transform.type() > QTransform::TxTranslate || !onGrid || bounds.height() * ratio <= bandRows) {
        draw();
        return;
    }
    const double band = bandRows / ratio;
    const QRectF outer = bounds.adjusted(-2, -2, 2, 2);
    for (double top = outer.top(); top < outer.bottom(); top += band) {
        painter.save();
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
