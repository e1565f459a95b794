#pragma once

#include <QImage>
#include <QIODevice>
#include <QSize>

#include <optional>

namespace dozi {

// A PNG preview decoded row by row and averaged down as it streams, for images Qt's reader
// refuses under its allocation limit (it counts at least 4 bytes a pixel whatever the format).
// Memory stays one source row plus the preview. Interlaced images get none.
class AssetPngPreview {
public:
    // Reads from the start of `device`; `size` is the preview's size.
    static std::optional<QImage> decode(QIODevice& device, QSize size);
};

} // namespace dozi
