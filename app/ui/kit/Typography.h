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
};

} // namespace dozi
