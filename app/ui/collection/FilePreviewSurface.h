#pragma once

#include <QRectF>

class QPainter;

namespace dozi {

// The rounded tile behind a file's icon: corner radius 8, elevated card at 86 %, border at
// 65 %, thicker under increased contrast.
struct FilePreviewSurface {
    QRectF frame;
    bool hidden = false;

    static double borderWidth(bool contrast) { return contrast ? 1.0 : 0.5; }
    void paint(QPainter& painter, bool dark) const;
};

} // namespace dozi
