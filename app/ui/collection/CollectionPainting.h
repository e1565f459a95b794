#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPointF>
#include <QRectF>

#include <functional>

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
    // A shape that `draw` paints into the bounds given to it, copied from a picture made once per
    // key, size, pixel ratio and offset within a pixel: filling and stroking a rounded shape
    // costs many times a copy, and a view repaints one per tile or row on every frame of a
    // fade. `key` names what the shape looks like (its colours and widths). A fleeting shape
    // (a fade's frame) is kept apart from the shared pixmap cache, where it would push out
    // the lasting ones. Drawn directly under a scale or rotation.
    using ShapePainter = std::function<void(QPainter&, const QRectF&)>;
    static void drawShape(QPainter& painter, const QRectF& bounds, const QString& key, bool fleeting,
                          const ShapePainter& draw);
    // The label's laid-out lines, top to bottom, vertically centred in its frame; with a
    // shadow (black at 40 %, 1 point down) for text over artwork.
    static void drawLines(QPainter& painter, const CellLabel& label, QPointF origin, const QFont& font,
                          const QColor& colour, Qt::Alignment alignment, bool shadow);
};

} // namespace dozi
