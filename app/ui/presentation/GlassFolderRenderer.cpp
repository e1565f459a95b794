#include "ui/presentation/GlassFolderRenderer.h"

#include "platform/IncreasedContrast.h"

#include <QCache>
#include <QHash>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace dozi {

namespace {

struct TintRow {
    const char* name;
    double red, green, blue;
};

constexpr TintRow tintRows[] = {
    {"sapphire", 0.13, 0.39, 0.83}, {"saffron", 0.87, 0.47, 0.02}, {"coral", 0.78, 0.19, 0.30},
    {"plum", 0.40, 0.29, 0.83},     {"graphite", 0.29, 0.33, 0.39}, {"teal", 0.04, 0.46, 0.49},
};

QCache<QString, QImage>& rasters()
{
    static QCache<QString, QImage> cache(GlassFolderRenderer::rasterBudgetBytes);
    return cache;
}

QPainterPath backPanel()
{
    QPainterPath path;
    path.moveTo(0, 25);
    path.cubicTo(0, 11, 6, 5, 17, 5);
    path.lineTo(42, 5);
    path.cubicTo(46, 5, 48, 6, 51, 9);
    path.lineTo(64, 21);
    path.lineTo(142, 21);
    path.cubicTo(153, 21, 160, 28, 160, 40);
    path.lineTo(160, 130);
    path.cubicTo(160, 140, 155, 146, 145, 146);
    path.lineTo(15, 146);
    path.cubicTo(5, 146, 0, 140, 0, 130);
    path.closeSubpath();
    return path;
}

const QRectF frontRect(0, 59, 160, 88);
constexpr double frontRadius = 13;

QPainterPath frontPanel()
{
    QPainterPath path;
    path.addRoundedRect(frontRect, frontRadius, frontRadius);
    return path;
}

QColor white(double alpha)
{
    QColor colour(255, 255, 255);
    colour.setAlphaF(float(alpha));
    return colour;
}

// The panel's shape in black, blurred offscreen at the device's resolution, 2 pt lower.
void paintFrontShadow(QPainter& painter)
{
    constexpr double blur = 3;
    constexpr double margin = blur * 2;
    const QTransform device = painter.deviceTransform();
    const double sx = std::max(0.01, std::hypot(device.m11(), device.m12()));
    const double sy = std::max(0.01, std::hypot(device.m21(), device.m22()));
    const QRectF area = frontRect.adjusted(-margin, -margin, margin, margin);
    const QSize pixels(std::max(1, int(std::ceil(area.width() * sx))), std::max(1, int(std::ceil(area.height() * sy))));
    QImage shadow(pixels, QImage::Format_ARGB32_Premultiplied);
    shadow.fill(Qt::transparent);
    {
        QPainter offscreen(&shadow);
        offscreen.setRenderHint(QPainter::Antialiasing);
        offscreen.scale(pixels.width() / area.width(), pixels.height() / area.height());
        offscreen.translate(-area.topLeft());
        offscreen.fillPath(frontPanel(), Qt::black);
    }
    GlassFolderRenderer::blurAlpha(shadow, blur * std::max(sx, sy));
    painter.save();
    painter.setOpacity(painter.opacity() * 0.09);
    painter.drawImage(area.translated(0, 2), shadow);
    painter.restore();
}

} // namespace

GlassFolderImage::GlassFolderImage(QString key, QColor tint, bool solid) : key_(std::move(key)), tint_(tint), solid_(solid)
{
}

void GlassFolderImage::paint(QPainter& painter, const QRectF& target) const
{
    if (!painter.isActive() || target.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.translate(target.topLeft());
    painter.scale(target.width() / canvasWidth, target.height() / canvasHeight);
    painter.translate(4, 3);

    const QPainterPath back = backPanel();
    QLinearGradient backFill = GlassFolderRenderer::gradientAt(back.boundingRect(), 90);
    backFill.setColorAt(0, GlassFolderRenderer::towardWhite(tint_, 0.06));
    backFill.setColorAt(1, GlassFolderRenderer::towardBlack(tint_, 0.09));
    painter.fillPath(back, backFill);

    struct Sheet {
        double angle;
        QRectF rect;
        double alpha;
    };
    const Sheet sheets[] = {{-0.13, {-56, -42, 118, 90}, 0.82},
                            {0.055, {-54, -40, 118, 90}, 0.91},
                            {0.14, {-52, -38, 118, 90}, 1.0}};
    for (const Sheet& sheet : sheets) {
        painter.save();
        painter.translate(85, 77);
        painter.rotate(sheet.angle * 180.0 / M_PI);
        QColor paper = QColor::fromRgbF(1.0f, 0.995f, 0.975f);
        paper.setAlphaF(float(sheet.alpha));
        painter.setBrush(paper);
        painter.drawRoundedRect(sheet.rect, 4, 4);
        painter.restore();
    }

    const QPainterPath front = frontPanel();
    paintFrontShadow(painter);
    painter.fillPath(front, tint_);

    QLinearGradient frontFill = GlassFolderRenderer::gradientAt(frontRect, 90);
    frontFill.setColorAt(0, GlassFolderRenderer::towardWhite(tint_, solid_ ? 0.28 : 0.43));
    frontFill.setColorAt(0.5, GlassFolderRenderer::towardWhite(tint_, 0.13));
    frontFill.setColorAt(1, GlassFolderRenderer::towardBlack(tint_, 0.04));
    painter.fillPath(front, frontFill);

    if (!solid_) {
        painter.save();
        painter.setClipPath(front, Qt::IntersectClip);
        QLinearGradient highlight = GlassFolderRenderer::gradientAt(frontRect, -28);
        highlight.setColorAt(0, white(0.16));
        highlight.setColorAt(1, white(0));
        painter.fillRect(frontRect, highlight);
        painter.restore();
    }

    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(white(solid_ ? 0.28 : 0.56), 1));
    painter.drawPath(front);
    painter.setPen(QPen(white(0.46), 0.8));
    painter.drawLine(QPointF(14, 59.5), QPointF(146, 59.5));
    painter.restore();
}

QImage GlassFolderImage::raster(const QSize& pixels, qreal devicePixelRatio) const
{
    if (pixels.isEmpty())
        return {};
    const QString key = key_ + QLatin1Char('|') + QString::number(pixels.width()) + QLatin1Char('x')
                        + QString::number(pixels.height()) + QLatin1Char('@') + QString::number(devicePixelRatio);
    QImage made = GlassFolderRenderer::cachedRaster(key);
    if (!made.isNull())
        return made;
    made = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    made.fill(Qt::transparent);
    {
        QPainter painter(&made);
        paint(painter, QRectF(QPointF(0, 0), QSizeF(pixels)));
    }
    made.setDevicePixelRatio(devicePixelRatio);
    GlassFolderRenderer::storeRaster(key, made);
    return made;
}

std::shared_ptr<const GlassFolderImage> GlassFolderRenderer::image(const QString& colour)
{
    static QHash<QString, std::shared_ptr<const GlassFolderImage>> images;
    const bool solid = IncreasedContrast::enabled();
    const QString key = colour + (solid ? QStringLiteral(".solid") : QStringLiteral(".frosted"));
    auto found = images.constFind(key);
    if (found != images.constEnd())
        return *found;
    auto made = std::make_shared<const GlassFolderImage>(key, tint(colour), solid);
    images.insert(key, made);
    return made;
}

QColor GlassFolderRenderer::tint(const QString& colour)
{
    for (const TintRow& row : tintRows) {
        if (colour == QLatin1String(row.name))
            return QColor::fromRgbF(float(row.red), float(row.green), float(row.blue));
    }
    const TintRow& teal = tintRows[std::size(tintRows) - 1];
    return QColor::fromRgbF(float(teal.red), float(teal.green), float(teal.blue));
}

QColor GlassFolderRenderer::towardWhite(const QColor& tint, double fraction)
{
    auto mix = [fraction](float c) { return float((1 - fraction) * c + fraction); };
    return QColor::fromRgbF(mix(tint.redF()), mix(tint.greenF()), mix(tint.blueF()));
}

QColor GlassFolderRenderer::towardBlack(const QColor& tint, double fraction)
{
    auto mix = [fraction](float c) { return float((1 - fraction) * c); };
    return QColor::fromRgbF(mix(tint.redF()), mix(tint.greenF()), mix(tint.blueF()));
}

QLinearGradient GlassFolderRenderer::gradientAt(const QRectF& rect, double degrees)
{
    const double radians = degrees * M_PI / 180.0;
    const double dx = std::cos(radians);
    const double dy = std::sin(radians);
    const double half = (std::abs(rect.width() * dx) + std::abs(rect.height() * dy)) / 2;
    const QPointF centre = rect.center();
    return QLinearGradient(centre - QPointF(dx, dy) * half, centre + QPointF(dx, dy) * half);
}

QImage GlassFolderRenderer::cachedRaster(const QString& key)
{
    const QImage* found = rasters().object(key);
    return found ? *found : QImage();
}

void GlassFolderRenderer::storeRaster(const QString& key, const QImage& image)
{
    const qint64 bytes = std::max<qint64>(1, image.sizeInBytes());
    if (bytes > rasterBudgetBytes)
        return;
    rasters().insert(key, new QImage(image), bytes);
}

qint64 GlassFolderRenderer::rasterBytes() { return rasters().totalCost(); }

void GlassFolderRenderer::blurAlpha(QImage& image, double radius)
{
    if (image.isNull() || radius <= 0)
        return;
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Three box passes of width w give a variance of (w² − 1) / 4; a Gaussian of this radius
    // has radius² / 4.
    const int half = std::max(1, int(std::lround((std::sqrt(radius * radius + 1) - 1) / 2)));
    const int width = image.width();
    const int height = image.height();
    uchar* bits = image.bits();
    const qsizetype stride = image.bytesPerLine() / 4;
    auto* pixels = reinterpret_cast<QRgb*>(bits);
    std::vector<QRgb> line(size_t(std::max(width, height)));
    // One box pass along a row (step 1) or a column (step stride).
    auto pass = [&](QRgb* first, int length, qsizetype step) {
        for (int i = 0; i < length; ++i)
            line[size_t(i)] = first[i * step];
        const int span = 2 * half + 1;
        int a = 0, r = 0, g = 0, b = 0;
        auto add = [&](int i, int sign) {
            if (i < 0 || i >= length)
                return;
            const QRgb p = line[size_t(i)];
            a += sign * qAlpha(p);
            r += sign * qRed(p);
            g += sign * qGreen(p);
            b += sign * qBlue(p);
        };
        for (int i = -half; i <= half; ++i)
            add(i, 1);
        for (int i = 0; i < length; ++i) {
            first[i * step] = qRgba(r / span, g / span, b / span, a / span);
            add(i + half + 1, 1);
            add(i - half, -1);
        }
    };
    for (int round = 0; round < 3; ++round) {
        for (int y = 0; y < height; ++y)
            pass(pixels + y * stride, width, 1);
        for (int x = 0; x < width; ++x)
            pass(pixels + x, height, stride);
    }
}

} // namespace dozi
