#include "ui/collection/FileSectionHeader.h"

#include "common/ByteCount.h"
#include "common/CountText.h"
#include "ui/collection/CollectionAppearance.h"

#include <QFont>
#include <QPainter>

#include <algorithm>
#include <limits>

namespace dozi {

void FileSectionHeader::configure(const QString& title, const EntryList& entries, const std::vector<uint32_t>& items)
{
    title_ = title;
    bool allFolders = true;
    qint64 bytes = 0;
    for (const uint32_t item : items) {
        const FileEntry& entry = entries[item];
        allFolders = allFolders && entry.isNavigable();
        if (!entry.isDirectory && entry.availability == FileAvailability::local)
            bytes = entry.size > std::numeric_limits<qint64>::max() - bytes ? std::numeric_limits<qint64>::max()
                                                                              : bytes + std::max<qint64>(entry.size, 0);
    }
    const qint64 count = qint64(items.size());
    detail_ = allFolders ? countText(count, QStringLiteral("physical folder"), QStringLiteral("physical folders"))
                         : countText(count, QStringLiteral("item"), QStringLiteral("items")) + QStringLiteral(" · ")
                               + formattedByteCount(bytes) + QStringLiteral(" local files");
}

void FileSectionHeader::layout(double width)
{
    // Bottom-left frames (16, 11, 210, 20) and (230, 12, w − 246, 18) in a 46-point header.
    titleFrame_ = QRectF(16, 46 - 11 - 20, 210, 20);
    detailFrame_ = QRectF(230, 46 - 12 - 18, std::max(width - 246, 0.0), 18);
}

void FileSectionHeader::paint(QPainter& painter, const QRectF& bounds, bool dark) const
{
    QFont titleFont = painter.font();
    titleFont.setPixelSize(13);
    titleFont.setWeight(QFont::DemiBold);
    painter.setFont(titleFont);
    painter.setPen(CollectionAppearance::color(NativeColor::ink, dark));
    const QPointF origin = bounds.topLeft();
    painter.drawText(titleFrame_.translated(origin), Qt::AlignLeft | Qt::AlignVCenter,
                     painter.fontMetrics().elidedText(title_, Qt::ElideRight, int(titleFrame_.width())));
    QFont detailFont = painter.font();
    detailFont.setPixelSize(11);
    detailFont.setWeight(QFont::Normal);
    painter.setFont(detailFont);
    painter.setPen(CollectionAppearance::color(NativeColor::secondaryInk, dark));
    painter.drawText(detailFrame_.translated(origin), Qt::AlignLeft | Qt::AlignVCenter,
                     painter.fontMetrics().elidedText(detail_, Qt::ElideRight, int(detailFrame_.width())));
}

} // namespace dozi
