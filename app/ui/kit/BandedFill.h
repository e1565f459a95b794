#pragma once

class QBrush;
class QPainter;
class QRegion;

namespace dozi {

// The raster engine hands a fill or copy of 96 pixel rows or more to worker threads and waits
// for them: on the GUI thread that hand-off costs more than the drawing, on every frame of a
// fade. Drawing in bands of at most this many device rows keeps it on the GUI thread.
inline constexpr int bandRows = 64;

// Fills each rectangle of the region, band by band.
void fillInBands(QPainter& painter, const QRegion& region, const QBrush& brush);

} // namespace dozi
