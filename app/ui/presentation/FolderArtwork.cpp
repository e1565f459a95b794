#include "ui/presentation/FolderArtwork.h"

#include "ui/kit/SymbolImages.h"
#include "ui/kit/Typography.h"
#include "ui/presentation/FolderArt.h"
#include "ui/presentation/GlassFolderRenderer.h"
#include "ui/theme/DoziTheme.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace dozi {

namespace {

// Decoration only: no element of the accessibility tree.
class HiddenAccessible : public QAccessibleWidget {
public:
    explicit HiddenAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::NoRole) {}
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.invisible = true;
        return state;
    }
    QString text(QAccessible::Text) const override { return QString(); }
};

QAccessibleInterface* artworkAccessible(const QString& className, QObject* object)
{
    if (className == QLatin1String("dozi::FolderArtwork") && object && object->isWidgetType())
        return new HiddenAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

double deviceScale(const QPainter& painter)
{
    const QTransform device = painter.deviceTransform();
    return std::max(0.01, std::hypot(device.m11(), device.m12()));
}

// The folder with its symbol, `pixels` large, `size` points wide.
QImage composedRaster(const GlassFolderImage& glass, const QString& symbol, double size, const QSize& pixels)
{
    const QString key = glass.key() + QStringLiteral("|art|") + QString::number(pixels.width()) + QLatin1Char('x')
                        + QString::number(pixels.height()) + QLatin1Char('|') + symbol;
    QImage made = GlassFolderRenderer::cachedRaster(key);
    if (!made.isNull())
        return made;
    made = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    made.fill(Qt::transparent);
    QPainter painter(&made);
    const QRectF frame(QPointF(0, 0), QSizeF(pixels));
    // Fitted, its aspect kept.
    QSizeF glassSize(GlassFolderImage::canvasWidth, GlassFolderImage::canvasHeight);
    glassSize.scale(frame.size(), Qt::KeepAspectRatio);
    QRectF glassRect(QPointF(0, 0), glassSize);
    glassRect.moveCenter(frame.center());
    glass.paint(painter, glassRect);

    if (!symbol.isEmpty()) {
        const double k = pixels.width() / size;
        const FolderArtwork::Geometry geometry = FolderArtwork::geometry(size, nullptr);
        const int side = std::max(1, int(std::lround(geometry.symbolSide * k)));
        const QPointF centre = frame.center() + QPointF(0, geometry.symbolDrop * k);
        const QRectF target(centre.x() - side / 2.0, centre.y() - side / 2.0, side, side);
        const int margin = int(std::ceil(2 * k)) + 1;
        QImage shadow(side + 2 * margin, side + 2 * margin, QImage::Format_ARGB32_Premultiplied);
        shadow.fill(Qt::transparent);
        {
            QPainter offscreen(&shadow);
            offscreen.drawPixmap(margin, margin, SymbolImages::pixmap(symbol, side, QColor(0, 0, 0, 41), 1.0));
        }
        GlassFolderRenderer::blurAlpha(shadow, 1 * k);
        painter.drawImage(target.topLeft() + QPointF(-margin, -margin + 1 * k), shadow);
        QColor white(255, 255, 255);
        white.setAlphaF(0.92f);
        painter.drawPixmap(target.topLeft(), SymbolImages::pixmap(symbol, side, white, 1.0));
    }
    painter.end();
    GlassFolderRenderer::storeRaster(key, made);
    return made;
}

// White text with a soft dark shadow one point below.
void drawBadge(QPainter& painter, const QString& text, const QFont& font, const QPointF& topLeft, bool fromBottom,
               const QRectF& frame)
{
    if (text.isEmpty())
        return;
    const QFontMetricsF metrics(font);
    const double width = metrics.horizontalAdvance(text);
    const double height = metrics.height();
    const QPointF origin = fromBottom ? QPointF(topLeft.x(), topLeft.y() - height) : topLeft;
    const double k = deviceScale(painter);
    const int margin = int(std::ceil(3 * k)) + 1;
    QImage shadow(int(std::ceil(width * k)) + 2 * margin, int(std::ceil(height * k)) + 2 * margin,
                  QImage::Format_ARGB32_Premultiplied);
    shadow.fill(Qt::transparent);
    {
        QPainter offscreen(&shadow);
        offscreen.setRenderHint(QPainter::TextAntialiasing);
        offscreen.translate(margin, margin);
        offscreen.scale(k, k);
        offscreen.setFont(font);
        offscreen.setPen(QColor(0, 0, 0, 102));
        offscreen.drawText(QPointF(0, metrics.ascent()), text);
    }
    GlassFolderRenderer::blurAlpha(shadow, 1.5 * k);
    painter.save();
    painter.setClipRect(frame.adjusted(-4, -4, 4, 4), Qt::IntersectClip);
    painter.drawImage(QRectF(origin.x() - margin / k, origin.y() - margin / k + 1, shadow.width() / k,
                             shadow.height() / k),
                      shadow);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QPointF(origin.x(), origin.y() + metrics.ascent()), text);
    painter.restore();
}

} // namespace

FolderArtwork::FolderArtwork(FileKind kind, const std::optional<FolderAppearance>& appearance, double size,
                             const FolderInsight* insight, QWidget* parent)
    : QWidget(parent), kind_(kind), appearance_(appearance), size_(size)
{
    static const bool installed = [] {
        QAccessible::installFactory(artworkAccessible);
        return true;
    }();
    (void)installed;
    if (insight)
        insight_ = *insight;
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(sizeHint());
}

void FolderArtwork::setAppearance(const std::optional<FolderAppearance>& appearance)
{
    if (appearance == appearance_)
        return;
    appearance_ = appearance;
    update();
}

void FolderArtwork::setInsight(const std::optional<FolderInsight>& insight)
{
    insight_ = insight;
    update();
}

QSize FolderArtwork::sizeHint() const
{
    return QSize(int(std::lround(size_)), int(std::lround(size_ * heightRatio)));
}

QString FolderArtwork::kindSymbol(FileKind kind)
{
    switch (kind) {
    case FileKind::folder: return QStringLiteral("folder");
    case FileKind::image: return QStringLiteral("photo");
    case FileKind::document: return QStringLiteral("doc.text");
    case FileKind::video: return QStringLiteral("film");
    case FileKind::audio: return QStringLiteral("waveform");
    case FileKind::archive: return QStringLiteral("archivebox");
    case FileKind::installer: return QStringLiteral("shippingbox");
    case FileKind::other: return QStringLiteral("doc");
    }
    return QStringLiteral("doc");
}

QString FolderArtwork::symbolName(const std::optional<FolderAppearance>& appearance, const FolderInsight* insight)
{
    if (appearance && appearance->symbol)
        return *appearance->symbol;
    if (insight) {
        if (const std::optional<FileKind> dominant = insight->dominantKind())
            return kindSymbol(*dominant);
    }
    if (appearance && appearance->defaultSymbol)
        return *appearance->defaultSymbol;
    return QStringLiteral("doc.on.doc");
}

QString FolderArtwork::drawnSymbol(const QString& name)
{
    if (name.isEmpty())
        return QString();
    return SymbolImages::isKnown(name) ? name : QStringLiteral("doc.on.doc");
}

FolderArtwork::Geometry FolderArtwork::geometry(double size, const FolderInsight* insight)
{
    Geometry geometry;
    geometry.symbolSide = std::max(0.2 * size, symbolMinimumSide);
    geometry.symbolDrop = 0.16 * size;
    geometry.badges = size >= badgeMinimumSize && insight && !insight->error;
    geometry.countPoints = std::max(0.075 * size, countMinimumPoints);
    geometry.sizePoints = std::max(0.055 * size, sizeMinimumPoints);
    return geometry;
}

void FolderArtwork::paint(QPainter& painter, const QRectF& box, FileKind kind,
                          const std::optional<FolderAppearance>& appearance, const FolderInsight* insight)
{
    const double size = box.width();
    if (size <= 0 || !painter.isActive())
        return;
    const QRectF frame(box.left(), box.center().y() - size * heightRatio / 2, size, size * heightRatio);
    const std::shared_ptr<const GlassFolderImage> glass = FolderArt::image(kind, appearance);
    const double k = deviceScale(painter);
    const QSize pixels(std::max(1, int(std::ceil(frame.width() * k))), std::max(1, int(std::ceil(frame.height() * k))));
    const QString symbol = drawnSymbol(symbolName(appearance, insight));
    if (glass) {
        painter.drawImage(frame, composedRaster(*glass, symbol, size, pixels));
    } else {
        const QPixmap fallback = SymbolImages::pixmap(QStringLiteral("folder.fill"), int(std::lround(size)),
                                                      DoziTheme::accent().color(), k);
        painter.drawPixmap(frame.topLeft() + QPointF(0, (frame.height() - size) / 2), fallback);
    }

    const Geometry layout = geometry(size, insight);
    if (!layout.badges)
        return;
    drawBadge(painter, insight->countLabel(), Typography::font(layout.countPoints, Typography::Weight::semibold),
              QPointF(frame.left() + 0.09 * size, frame.top() + 0.43 * size), false, frame);
    drawBadge(painter, insight->sizeLabel(), Typography::font(layout.sizePoints, Typography::Weight::medium),
              QPointF(frame.left() + 0.09 * size, frame.bottom() - 0.08 * size), true, frame);
}

void FolderArtwork::paint(QPainter& painter, const QRectF& box, const std::optional<FolderAppearance>& appearance)
{
    paint(painter, box, FileKind::folder, appearance, nullptr);
}

QString FolderArtwork::symbol() const
{
    return drawnSymbol(symbolName(appearance_, insight_ ? &*insight_ : nullptr));
}

bool FolderArtwork::showsBadges() const { return geometry(size_, insight_ ? &*insight_ : nullptr).badges; }

void FolderArtwork::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF frame(0, 0, size_, size_ * heightRatio);
    paint(painter, frame, kind_, appearance_, insight_ ? &*insight_ : nullptr);
}

} // namespace dozi
