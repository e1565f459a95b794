#include "ui/standins/FolderArt.h"

#include "presentation/FolderAppearanceStore.h"
#include "presentation/ThumbnailCache.h"
#include "ui/standins/FolderReferenceArtwork.h"

#include <QCache>
#include <QIcon>
#include <QMimeDatabase>
#include <QPainter>

namespace dozi {

namespace {

QImage drawFolder(const QColor& colour, int pixels)
{
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // The symbol is drawn by the item over the artwork.
    FolderReferenceArtwork::paintFolder(painter, image.rect(), colour, QString(), 1.0);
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

QColor FolderArt::colour(const QString& name) { return FolderReferenceArtwork::color(name); }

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
