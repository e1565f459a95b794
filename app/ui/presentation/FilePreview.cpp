#include "ui/presentation/FilePreview.h"

#include "platform/ReduceMotion.h"
#include "presentation/FolderAppearanceStore.h"
#include "presentation/FolderInsightCache.h"
#include "presentation/ThumbnailCache.h"
#include "ui/presentation/FolderArt.h"
#include "ui/presentation/FolderArtwork.h"

#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

namespace dozi {

FilePreview::FilePreview(const FileEntry& entry, double size, QWidget* parent)
    : FilePreview(entry, size, ThumbnailCache::shared(), FolderInsightCache::shared(), FolderAppearanceStore::shared(),
                  parent)
{
}

FilePreview::FilePreview(const FileEntry& entry, double size, ThumbnailCache& thumbnails, FolderInsightCache& insights,
                         FolderAppearanceStore& appearances, QWidget* parent)
    : QWidget(parent), entry_(entry), size_(std::max(1.0, size)), thumbnails_(thumbnails), insights_(insights),
      appearances_(&appearances), fade_(new QVariantAnimation(this))
{
    FolderArt::install();
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TranslucentBackground);
    fade_->setEasingCurve(QEasingCurve::OutCubic);
    fade_->setDuration(fadeMilliseconds);
    fade_->setStartValue(0.0);
    fade_->setEndValue(1.0);
    connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        thumbnailOpacity_ = value.toDouble();
        update();
    });
    connect(&appearances, &FolderAppearanceStore::changed, this, qOverload<>(&QWidget::update));
}

QSize FilePreview::sizeHint() const
{
    const int side = int(std::lround(size_));
    return QSize(side, side);
}

QString FilePreview::requestKey(const FileEntry& entry, double size)
{
    const double modified = entry.modifiedAt ? entry.modifiedAt->unixSeconds() : 0.0;
    return entry.id() + QLatin1Char('|') + QString::number(modified, 'g', 17) + QLatin1Char('|')
           + caseName(entry.availability) + QLatin1Char('|')
           + QString::number(size, 'g', 17);
}

bool FilePreview::isFading() const { return fade_->state() == QAbstractAnimation::Running; }

void FilePreview::setEntry(const FileEntry& entry)
{
    const QString before = requestKey();
    entry_ = entry;
    if (requestKey() != before && isVisible())
        load();
    update();
}

void FilePreview::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!current())
        load();
}

void FilePreview::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    clear();
}

void FilePreview::clear()
{
    fade_->stop();
    activeRequest_.clear();
    thumbnail_.reset();
    folderInsight_.reset();
    thumbnailOpacity_ = 1;
}

void FilePreview::load()
{
    clear();
    const QString key = requestKey();
    activeRequest_ = key;
    QPointer<FilePreview> self(this);
    if (entry_.isNavigable()) {
        insights_.request(entry_, [self, key](const FolderInsight& insight) {
            if (!self || self->activeRequest_ != key)
                return;
            self->folderInsight_ = insight;
            self->update();
        });
        return;
    }
    thumbnails_.image(entry_, size_, [self, key](const QImage& image) {
        if (!self || self->activeRequest_ != key)
            return;
        self->thumbnail_ = image;
        if (ReduceMotion::enabled() || !self->isVisible()) {
            self->thumbnailOpacity_ = 1;
        } else {
            self->thumbnailOpacity_ = 0;
            self->fade_->start();
        }
        self->update();
    });
}

QImage FilePreview::icon() const
{
    const qreal ratio = devicePixelRatioF();
    return FolderArt::image(entry_, int(std::ceil(size_ * ratio)));
}

void FilePreview::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF tile(0, 0, size_, size_);
    if (entry_.isNavigable()) {
        const FolderAppearance appearance =
            appearances_ ? appearances_->appearance(entry_.url()) : FolderAppearance::standard(entry_.url());
        const FolderInsight* insight = current() && folderInsight_ ? &*folderInsight_ : nullptr;
        FolderArtwork::paint(painter, tile, FileKind::folder, appearance, insight);
        return;
    }
    auto draw = [&](const QImage& image, double opacity) {
        if (image.isNull() || opacity <= 0)
            return;
        QSizeF fitted = QSizeF(image.size()) / image.devicePixelRatio();
        fitted.scale(tile.size(), Qt::KeepAspectRatio);
        QRectF target(QPointF(0, 0), fitted);
        target.moveCenter(tile.center());
        painter.setOpacity(opacity);
        painter.drawImage(target, image);
    };
    const bool shown = current() && thumbnail_;
    const double opacity = shown ? thumbnailOpacity_ : 0;
    // The icon leaves as the thumbnail enters.
    if (opacity < 1)
        draw(icon(), 1 - opacity);
    if (shown)
        draw(*thumbnail_, opacity);
}

} // namespace dozi
