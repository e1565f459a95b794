#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPointF>
#include <QRectF>

class QPainter;

namespace dozi {

struct CellLabel;

// Fonts and cached drawing of the collection's cells: scaled artwork and tinted symbols are
// kept in the pixmap cache, so scrolling repaints without rescaling.
struct CollectionPainting {
    static const QFont& nameFont();
    static const QFont& smallFont();
    static QFont badgeFont(double pixels, QFont::Weight weight);

    // The image scaled to fit the frame, centred, aspect kept.
    static void drawImage(QPainter& painter, const QImage& image, const QRectF& frame);
    // A symbol tinted white with the badges' shadow (tiles), or in the secondary ink (rows).
    static void drawSymbol(QPainter& painter, const QString& symbol, const QRectF& frame, bool onArtwork);
    // The link emblem at the bottom-left corner of an icon's frame: a curved arrow on a white
    // square, as file managers mark a symbolic link.
    static void drawLinkEmblem(QPainter& painter, const QRectF& iconFrame);
    // The label's laid-out lines, top to bottom, vertically centred in its frame; with a
    // shadow (black at 40 %, 1 point down) for text over artwork.
    static void drawLines(QPainter& painter, const CellLabel& label, QPointF origin, const QFont& font,
                          const QColor& colour, Qt::Alignment alignment, bool shadow);
};

} // namespace dozi
