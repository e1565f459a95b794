#pragma once

#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QRectF>
#include <QString>

#include <memory>

class QPainter;

namespace dozi {

// One glass folder in one tint and one variant: vector drawing on a 168 × 158 canvas, painted
// at whatever size it is shown.
class GlassFolderImage {
public:
    static constexpr double canvasWidth = 168;
    static constexpr double canvasHeight = 158;

    GlassFolderImage(QString key, QColor tint, bool solid);

    // The colour name and ".solid" or ".frosted".
    const QString& key() const { return key_; }
    const QColor& tint() const { return tint_; }
    bool isSolid() const { return solid_; }

    // Draws the folder stretched over `target`.
    void paint(QPainter& painter, const QRectF& target) const;
    // The folder drawn `pixels` large (device pixels) and marked with `devicePixelRatio`;
    // served from the shared raster cache after the first time.
    QImage raster(const QSize& pixels, qreal devicePixelRatio = 1.0) const;

private:
    QString key_;
    QColor tint_;
    bool solid_;
};

// The glass folders of the process: one image object per colour name and variant, and one
// cache of their rasters bounded by bytes (icon sizes change continuously).
struct GlassFolderRenderer {
    static constexpr qint64 rasterBudgetBytes = qint64(64) << 20;

    // The image for a colour name: solid while the desktop asks for more contrast, frosted
    // otherwise (fixed when the image is made). The same object for the same key.
    static std::shared_ptr<const GlassFolderImage> image(const QString& colour);

    // The opaque tint of a colour name; any unknown name is teal.
    static QColor tint(const QString& colour);
    static QColor towardWhite(const QColor& tint, double fraction);
    static QColor towardBlack(const QColor& tint, double fraction);
    // A gradient across `rect` at `degrees` (y grows downwards, 90 puts the first stop on top).
    static QLinearGradient gradientAt(const QRectF& rect, double degrees);

    // The shared raster cache, for images other than the bare folder (the artwork with its
    // symbol). Null when absent.
    static QImage cachedRaster(const QString& key);
    static void storeRaster(const QString& key, const QImage& image);
    static qint64 rasterBytes();

    // Blurs an image's alpha in place (three box passes, close to a Gaussian of `radius`).
    static void blurAlpha(QImage& image, double radius);
};

} // namespace dozi
