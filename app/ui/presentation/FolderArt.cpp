#include "ui/presentation/FolderArt.h"

#include "presentation/FolderAppearanceStore.h"
#include "presentation/ThumbnailCache.h"
#include "ui/kit/SymbolImages.h"

#include <QCache>
#include <QIcon>
#include <QMimeDatabase>
#include <QPainter>

namespace dozi {

namespace {

// The glass folder fitted into a square, its aspect kept.
QImage squareFolder(const GlassFolderImage& glass, int pixels)
{
    const QString key = glass.key() + QStringLiteral("|square|") + QString::number(pixels);
    QImage made = GlassFolderRenderer::cachedRaster(key);
    if (!made.isNull())
        return made;
    made = QImage(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    made.fill(Qt::transparent);
    {
        QPainter painter(&made);
        const double height = pixels * GlassFolderImage::canvasHeight / GlassFolderImage::canvasWidth;
        glass.paint(painter, QRectF(0, (pixels - height) / 2, pixels, height));
    }
    GlassFolderRenderer::storeRaster(key, made);
    return made;
}

QImage drawIcon(const QMimeType& type, int pixels)
{
    QIcon icon = SymbolImages::themeIcon(type.iconName());
    if (icon.isNull())
        icon = SymbolImages::themeIcon(type.genericIconName(), SymbolImages::themeIcon(QStringLiteral("text-x-generic")));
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

// A type that stands for a kind, for an icon where the name says no type.
const char* kindTypeName(FileKind kind)
{
    switch (kind.value()) {
    case FileKind::image: return "image/png";
    case FileKind::video: return "video/mp4";
    case FileKind::audio: return "audio/mpeg";
    case FileKind::document: return "text/plain";
    case FileKind::archive: return "application/zip";
    case FileKind::installer: return "application/vnd.debian.binary-package";
    case FileKind::folder:
    case FileKind::other: break;
    }
    return nullptr;
}

} // namespace

QString FolderArt::colourName(FileKind kind)
{
    switch (kind) {
    case FileKind::folder: return QStringLiteral("teal");
    case FileKind::image: return QStringLiteral("saffron");
    case FileKind::document: return QStringLiteral("sapphire");
    case FileKind::video:
    case FileKind::audio: return QStringLiteral("coral");
    case FileKind::archive: return QStringLiteral("plum");
    case FileKind::installer:
    case FileKind::other: return QStringLiteral("graphite");
    }
    return QStringLiteral("graphite");
}

QColor FolderArt::colour(const QString& name) { return GlassFolderRenderer::tint(name); }

std::shared_ptr<const GlassFolderImage> FolderArt::image(FileKind kind, const std::optional<FolderAppearance>& appearance)
{
    return GlassFolderRenderer::image(appearance ? appearance->color : colourName(kind));
}

QImage FolderArt::image(const FileEntry& entry, int pixels)
{
    pixels = std::max(1, pixels);
    if (entry.isNavigable()) {
        const auto glass = GlassFolderRenderer::image(FolderAppearanceStore::shared().appearance(entry.url()).color);
        return squareFolder(*glass, pixels);
    }
    static QMimeDatabase types;
    static QCache<QString, QImage> icons(400);
    QMimeType type = types.mimeTypeForFile(entry.name, QMimeDatabase::MatchExtension);
    // A made link ("Projects link") says nothing by its name: it looks like its target's kind.
    if (entry.isSymbolicLink && type.isDefault()) {
        if (entry.kind == FileKind::folder) {
            const auto glass = GlassFolderRenderer::image(FolderAppearanceStore::shared().appearance(entry.url()).color);
            return squareFolder(*glass, pixels);
        }
        if (const char* stand = kindTypeName(entry.kind))
            type = types.mimeTypeForName(QString::fromLatin1(stand));
    }
    const QString key = type.name() + QLatin1Char('|') + QString::number(pixels);
    if (const QImage* cached = icons.object(key))
        return *cached;
    QImage made = drawIcon(type, pixels);
    icons.insert(key, new QImage(made));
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
