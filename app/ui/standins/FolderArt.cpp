#include "ui/standins/FolderArt.h"

#include "presentation/FolderAppearanceStore.h"
#include "presentation/ThumbnailCache.h"

#include <QCache>
#include <QIcon>
#include <QLinearGradient>
#include <QMimeDatabase>
#include <QPainter>
#include <QPainterPath>

namespace dozi {

namespace {

QImage drawFolder(const QColor& colour, int pixels)
{
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const double s = pixels;
    const double radius = s * 0.06;
    // The tab behind, then the front panel.
    QPainterPath back;
    back.addRoundedRect(QRectF(s * 0.04, s * 0.14, s * 0.92, s * 0.74), radius, radius);
    back.addRoundedRect(QRectF(s * 0.04, s * 0.08, s * 0.38, s * 0.16), radius, radius);
    painter.fillPath(back.simplified(), colour.darker(125));
    QPainterPath front;
    front.addRoundedRect(QRectF(s * 0.04, s * 0.24, s * 0.92, s * 0.66), radius, radius);
    QLinearGradient shade(0, s * 0.24, 0, s * 0.9);
    shade.setColorAt(0, colour.lighter(125));
    shade.setColorAt(1, colour);
    painter.fillPath(front, shade);
    painter.setPen(QPen(QColor(255, 255, 255, 90), std::max(1.0, s / 128)));
    painter.drawLine(QPointF(s * 0.08, s * 0.26), QPointF(s * 0.92, s * 0.26));
    return image;
}

QImage drawIcon(const QString& name, int pixels)
{
    static QMimeDatabase types;
    const QMimeType type = types.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(type.genericIconName(), QIcon::fromTheme(QStringLiteral("text-x-generic")));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    if (!icon.isNull()) {
        icon.paint(&painter, image.rect());
    } else {
        // No icon theme: a plain sheet.
        painter.setRenderHint(QPainter::Antialiasing);
        const double s = pixels;
        painter.setPen(QPen(QColor(0, 0, 0, 60), std::max(1.0, s / 96)));
        painter.setBrush(QColor(250, 250, 250));
        painter.drawRoundedRect(QRectF(s * 0.2, s * 0.08, s * 0.6, s * 0.84), s * 0.04, s * 0.04);
    }
    return image;
}

} // namespace

QColor FolderArt::colour(const QString& name)
{
    if (name == QLatin1String("saffron"))
        return QColor(0xE8, 0xA3, 0x17);
    if (name == QLatin1String("sapphire"))
        return QColor(0x2F, 0x6F, 0xDB);
    if (name == QLatin1String("coral"))
        return QColor(0xF0, 0x6E, 0x5B);
    if (name == QLatin1String("plum"))
        return QColor(0x8E, 0x4F, 0xB8);
    if (name == QLatin1String("graphite"))
        return QColor(0x6B, 0x70, 0x78);
    return QColor(0x1F, 0xA5, 0xA8); // teal, also for unknown names
}

QImage FolderArt::image(const FileEntry& entry, int pixels)
{
    static QCache<QString, QImage> cache(400);
    QString key;
    if (entry.isNavigable()) {
        key = QStringLiteral("folder|") + FolderAppearanceStore::shared().appearance(entry.url()).color;
    } else {
        static QMimeDatabase types;
        key = QStringLiteral("file|") + types.mimeTypeForFile(entry.name, QMimeDatabase::MatchExtension).name();
    }
    key += QLatin1Char('|') + QString::number(pixels);
    if (const QImage* cached = cache.object(key))
        return *cached;
    QImage made = entry.isNavigable()
                      ? drawFolder(colour(FolderAppearanceStore::shared().appearance(entry.url()).color), pixels)
                      : drawIcon(entry.name, pixels);
    cache.insert(key, new QImage(made));
    return made;
}

void FolderArt::install()
{
    static const bool installed = [] {
        ThumbnailCache& cache = ThumbnailCache::shared();
        cache.setFolderImageProvider([](const FileEntry& entry, int pixels) { return image(entry, pixels); });
        cache.setIconProvider([](const FileEntry& entry, int pixels) { return image(entry, pixels); });
        return true;
    }();
    (void)installed;
}

} // namespace dozi
