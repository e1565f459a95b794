#include "ui/creative/AssetPreview.h"

#include <QBuffer>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace dozi {

AssetPreview::AssetPreview(const std::optional<QByteArray>& png, QWidget* parent) : QWidget(parent)
{
    setFixedHeight(areaHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (png)
        image_ = decode(*png);
    if (image_.isNull()) {
        using SheetStyle::Colour;
        auto* layout = new QHBoxLayout(this);
        layout->addStretch(1);
        layout->addWidget(SheetStyle::symbolLabel(QStringLiteral("photo"), 14, Colour::secondaryInk, this));
        unavailable_ = SheetStyle::label(QStringLiteral("Preview unavailable"), 12, QFont::Normal, Colour::secondaryInk, this);
        layout->addWidget(unavailable_);
        layout->addStretch(1);
    }
}

SheetStyle::Colour AssetPreview::cellColour(int x, int y)
{
    return (y / cell + x / cell) % 2 == 0 ? SheetStyle::Colour::card : SheetStyle::Colour::cardElevated;
}

QImage AssetPreview::decode(const QByteArray& png)
{
    QBuffer buffer;
    buffer.setData(png);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    reader.setAutoTransform(false);
    return reader.read();
}

void AssetPreview::resizeEvent(QResizeEvent*) { scaled_ = QPixmap(); }

void AssetPreview::paintEvent(QPaintEvent*)
{
    if (width() <= 0 || height() <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    painter.save();
    painter.setClipPath(shape);
    const QColor even = SheetStyle::colour(SheetStyle::Colour::card, this);
    const QColor odd = SheetStyle::colour(SheetStyle::Colour::cardElevated, this);
    for (int y = 0; y < rect().height(); y += cell)
        for (int x = 0; x < rect().width(); x += cell)
            painter.fillRect(QRect(x, y, cell, cell), cellColour(x, y) == SheetStyle::Colour::card ? even : odd);
    if (!image_.isNull()) {
        const QRect area = rect().adjusted(12, 12, -12, -12);
        const qreal ratio = devicePixelRatioF();
        if (scaled_.isNull() && area.isValid()) {
            const QSize fitted = image_.size().scaled(area.size() * ratio, Qt::KeepAspectRatio);
            scaled_ = QPixmap::fromImage(image_.scaled(fitted, Qt::KeepAspectRatio, Qt::SmoothTransformation));
            scaled_.setDevicePixelRatio(ratio);
        }
        if (!scaled_.isNull()) {
            const QSizeF shown = QSizeF(scaled_.size()) / ratio;
            const QPointF at(area.x() + (area.width() - shown.width()) / 2, area.y() + (area.height() - shown.height()) / 2);
            painter.drawPixmap(at, scaled_);
        }
    }
    painter.restore();
    painter.setPen(QPen(SheetStyle::colour(SheetStyle::Colour::border, this), 1));
    painter.drawPath(shape);
}

} // namespace dozi
