#pragma once

#include <QFont>

namespace dozi {

// Fonts by logical pixel size: points in the views are Qt device-independent pixels.
struct Typography {
    enum class Weight { regular, medium, semibold };
    // The application font at `pixels`, with the weight and the letter spacing (tracking) given.
    static QFont font(qreal pixels, Weight weight = Weight::regular, qreal tracking = 0);
    // The system's fixed-width font at `pixels`, regular.
    static QFont monospaced(qreal pixels);
    // How far the font's glyphs reach below its rounded descent: "_" of a fixed-width font
    // often lies lower. A line drawn in a box as high as the font's height loses them.
    static int overhangBelow(const QFont& font);
    // The height of one line with room for every glyph: the font's height and the overhang.
    static int wholeLineHeight(const QFont& font);
};

} // namespace dozi
