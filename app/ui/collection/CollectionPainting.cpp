#include "ui/collection/CollectionPainting.h"

#include "ui/collection/FileCollectionItem.h"
#include "ui/kit/BandedFill.h"
#include "ui/kit/SymbolImages.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>

#include <algorithm>
#include <cmath>

namespace dozi {

namespace {

QFont pixelFont(double pixels, QFont::Weight weight)
{
    QFont font = QApplication::font();
    font.setPixelSize(std::max(1, int(std::lround(pixels))));
    font.setWeight(weight);
    return font;
}

QPixmap lastingPicture(const QString& key, const std::function<QImage()>& make)
{
    QPixmap pixmap;
    if (!QPixmapCache::find(key, &pixmap)) {
        pixmap = QPixmap::fromImage(make());
        QPixmapCache::insert(key, pixmap);
    }
    return pixmap;
}

QImage fleetingPicture(const QString& key, const std::function<QImage()>& make)
{
    // A frame's worth: tiles at different offsets within a pixel, fading from different
    // colours. Images, not pixmaps, as they may outlive the application.
    static QHash<QString, QImage> recent;
    if (const auto found = recent.constFind(key); found != recent.cend())
        return *found;
    if (recent.size() >= 256)
        recent.clear();
    return *recent.insert(key, make());
}

void copyPart(QPainter& painter, QPointF at, const QImage& picture, const QRectF& part)
{
    painter.drawImage(at, picture, part);
}

void copyPart(QPainter& painter, QPointF at, const QPixmap& picture, const QRectF& part)
{
    painter.drawPixmap(at, picture, part);
}

// Copied band by band, kept on this thread.
template <typename Picture>
void copyInBands(QPainter& painter, QPointF origin, const Picture& picture)
{
    const qreal ratio = picture.devicePixelRatio();
    for (int top = 0; top < picture.height(); top += bandRows) {
        const int rows = std::min(bandRows, picture.height() - top);
        copyPart(painter, origin + QPointF(0, top / ratio), picture, QRectF(0, top, picture.width(), rows));
    }
}

} // namespace

void CollectionPainting::drawShape(QPainter& painter, const QRectF& bounds, const QString& key, bool fleeting,
                                   const ShapePainter& draw)
{
    const QTransform& transform = painter.transform();
    if (transform.type() > QTransform::TxTranslate || !painter.device()) {
        draw(painter, bounds);
        return;
    }
    const qreal ratio = painter.device()->devicePixelRatioF();
    const QPointF pixel = transform.map(bounds.topLeft()) * ratio;
    const QPointF whole(std::floor(pixel.x()), std::floor(pixel.y()));
    QPointF offset = (pixel - whole) / ratio;
    // A fleeting picture sits within an eighth of a pixel of its place, so that a frame's
    // tiles share a few pictures instead of one per column; a lasting one is exact.
    if (fleeting)
        offset = QPointF(std::round(offset.x() * ratio * 4) / 4, std::round(offset.y() * ratio * 4) / 4) / ratio;
    const QString full = QStringLiteral("%1|%2x%3|%4|%5,%6")
                             .arg(key)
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
        draw(shape, QRectF(offset, bounds.size()));
        shape.end();
        return image;
    };
    // Placed at whole device pixels, where a copy is exact.
    const QPointF origin = transform.inverted().map(whole / ratio);
    if (fleeting)
        copyInBands(painter, origin, fleetingPicture(full, make));
    else
        copyInBands(painter, origin, lastingPicture(full, make));
}

const QFont& CollectionPainting::nameFont()
{
    static const QFont font = pixelFont(13, QFont::Medium);
    return font;
}

const QFont& CollectionPainting::smallFont()
{
    static const QFont font = pixelFont(11, QFont::Normal);
    return font;
}

QFont CollectionPainting::badgeFont(double pixels, QFont::Weight weight) { return pixelFont(pixels, weight); }

void CollectionPainting::drawImage(QPainter& painter, const QImage& image, const QRectF& frame)
{
    if (image.isNull() || frame.isEmpty())
        return;
    QSizeF fitted = QSizeF(image.size()).scaled(frame.size(), Qt::KeepAspectRatio);
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QSize pixels = (fitted * ratio).toSize();
    const QString key = QStringLiteral("collection|%1|%2x%3").arg(image.cacheKey()).arg(pixels.width()).arg(pixels.height());
    QPixmap pixmap;
    if (!QPixmapCache::find(key, &pixmap)) {
        pixmap = QPixmap::fromImage(image.scaled(pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        pixmap.setDevicePixelRatio(ratio);
        QPixmapCache::insert(key, pixmap);
    }
    fitted = QSizeF(pixmap.size()) / ratio;
    const QPointF at(frame.x() + (frame.width() - fitted.width()) / 2, frame.y() + (frame.height() - fitted.height()) / 2);
    painter.drawPixmap(at, pixmap);
}

void CollectionPainting::drawLinkEmblem(QPainter& painter, const QRectF& iconFrame)
{
    const double side = std::clamp(0.32 * std::min(iconFrame.width(), iconFrame.height()), 11.0, 30.0);
    const QRectF box(iconFrame.left(), iconFrame.bottom() - side, side, side);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0, 0, 0, 110), 1));
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), side * 0.18, side * 0.18);
    // An arrow rising from the bottom-left and turning right, its head at the top-right.
    const auto at = [&](double x, double y) { return QPointF(box.left() + x * side, box.top() + y * side); };
    QPainterPath arrow(at(0.3, 0.78));
    arrow.cubicTo(at(0.3, 0.5), at(0.42, 0.38), at(0.72, 0.38));
    painter.setPen(QPen(QColor(20, 20, 20), std::max(1.2, side * 0.1), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(arrow);
    QPainterPath head(at(0.56, 0.2));
    head.lineTo(at(0.76, 0.38));
    head.lineTo(at(0.56, 0.56));
    painter.drawPath(head);
    painter.restore();
}

void CollectionPainting::drawSymbol(QPainter& painter, const QString& symbol, const QRectF& frame, bool onArtwork)
{
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QSize pixels = (frame.size() * ratio).toSize();
    if (pixels.isEmpty())
        return;
    const auto tinted = [&](const QColor& colour) {
        const QString key = QStringLiteral("symbol|%1|%2|%3x%4").arg(symbol, colour.name(QColor::HexArgb)).arg(pixels.width()).arg(pixels.height());
        QPixmap pixmap;
        if (!QPixmapCache::find(key, &pixmap)) {
            QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter tint(&image);
            SymbolImages::icon(symbol).paint(&tint, image.rect());
            tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
            tint.fillRect(image.rect(), colour);
            tint.end();
            pixmap = QPixmap::fromImage(image);
            pixmap.setDevicePixelRatio(ratio);
            QPixmapCache::insert(key, pixmap);
        }
        return pixmap;
    };
    // The shared shadow: black at 40 %, 1 point down; thinner over a row's small icon.
    painter.drawPixmap(frame.topLeft() + QPointF(0, onArtwork ? 1 : 0.5), tinted(QColor(0, 0, 0, 102)));
    painter.drawPixmap(frame.topLeft(), tinted(Qt::white));
}

void CollectionPainting::drawLines(QPainter& painter, const CellLabel& label, QPointF origin, const QFont& font,
                                   const QColor& colour, Qt::Alignment alignment, bool shadow)
{
    if (label.hidden || label.lines.isEmpty())
        return;
    if (label.shapedFont != font || label.shaped.size() != label.lines.size()
        || !std::equal(label.lines.cbegin(), label.lines.cend(), label.shaped.cbegin(),
                       [](const QString& line, const QStaticText& shaped) { return shaped.text() == line; })) {
        label.shaped.clear();
        for (const QString& line : label.lines) {
            // A name is text, never markup.
            QStaticText shaped(line);
            shaped.setTextFormat(Qt::PlainText);
            shaped.prepare(QTransform(), font);
            label.shaped << shaped;
        }
        label.shapedFont = font;
    }
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    const QRectF frame = label.frame.translated(origin);
    const double lineHeight = metrics.height();
    double y = frame.y() + std::max(0.0, (frame.height() - lineHeight * label.lines.size()) / 2);
    for (const QStaticText& line : std::as_const(label.shaped)) {
        const double width = line.size().width();
        double x = frame.x();
        if (alignment & Qt::AlignHCenter)
            x += (frame.width() - width) / 2;
        else if (alignment & Qt::AlignRight)
            x += frame.width() - width;
        const QPointF at(x, y + (lineHeight - line.size().height()) / 2);
        if (shadow) {
            painter.setPen(QColor(0, 0, 0, 102));
            painter.drawStaticText(at + QPointF(0, 1), line);
        }
        painter.setPen(colour);
        painter.drawStaticText(at, line);
        y += lineHeight;
    }
}

} // namespace dozi
