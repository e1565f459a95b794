#include "ui/standins/FolderArtwork.h"

#include "ui/sheets/SheetStyle.h"

#include <QPainter>
#include <QPainterPath>

namespace dozi {

FolderArtwork::FolderArtwork(FileKind, const std::optional<FolderAppearance>& appearance, double size,
                             const FolderInsight*, QWidget* parent)
    : QWidget(parent), appearance_(appearance), size_(size)
{
    setFixedSize(int(size + 0.5), int(size + 0.5));
    setAttribute(Qt::WA_TranslucentBackground);
}

QSize FolderArtwork::sizeHint() const { return QSize(int(size_ + 0.5), int(size_ + 0.5)); }

QColor FolderArtwork::colourNamed(const QString& name)
{
    if (name == QLatin1String("teal"))
        return QColor(0x3A, 0x9E, 0x9A);
    if (name == QLatin1String("saffron"))
        return QColor(0xE8, 0xA3, 0x3D);
    if (name == QLatin1String("sapphire"))
        return QColor(0x3B, 0x6F, 0xD1);
    if (name == QLatin1String("coral"))
        return QColor(0xE2, 0x72, 0x5B);
    if (name == QLatin1String("plum"))
        return QColor(0x8E, 0x5A, 0x9B);
    return QColor(0x6E, 0x6E, 0x73); // graphite
}

void FolderArtwork::paint(QPainter& painter, const QRectF& box, const std::optional<FolderAppearance>& appearance)
{
    const QColor base = colourNamed(appearance ? appearance->color : QString());
    const double s = box.width();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // The back with its tab, then the lighter front.
    const QRectF back(box.left() + s * 0.06, box.top() + s * 0.2, s * 0.88, s * 0.64);
    QPainterPath tab;
    tab.addRoundedRect(QRectF(back.left(), back.top() - s * 0.07, s * 0.36, s * 0.16), s * 0.04, s * 0.04);
    tab.addRoundedRect(back, s * 0.06, s * 0.06);
    painter.setBrush(base.darker(125));
    painter.drawPath(tab.simplified());
    const QRectF front(back.left(), back.top() + s * 0.1, back.width(), back.height() - s * 0.1);
    painter.setBrush(base);
    painter.drawRoundedRect(front, s * 0.06, s * 0.06);
    const QString name = appearance ? appearance->symbol.value_or(appearance->defaultSymbol.value_or(QString()))
                                    : QString();
    if (!name.isEmpty()) {
        const int side = int(s * 0.3);
        const QPixmap picture = SheetStyle::symbol(name, side, QColor(255, 255, 255, 225));
        if (!picture.isNull()) {
            painter.drawPixmap(QRectF(front.center().x() - side / 2.0, front.center().y() - side / 2.0, side, side),
                               picture, picture.rect());
        }
    }
    painter.restore();
}

void FolderArtwork::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint(painter, QRectF(rect()), appearance_);
}

} // namespace dozi
