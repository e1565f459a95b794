#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <optional>

namespace dozi {

// The image properties Qt's handlers do not report, read from a PNG's or a JPEG's header
// through the same bounded device as everything else, stopping at the first image data:
// alpha, colour model and bit depth, the ICC profile's description, the EXIF orientation.
struct AssetHeaderProperties {
    std::optional<bool> hasAlpha;
    std::optional<QString> profileName;
    std::optional<QString> colorModel;
    std::optional<qint64> bitDepth;
    std::optional<qint64> orientation;

    // Reads from the start of `device`; all fields absent for other formats.
    static AssetHeaderProperties read(QIODevice& device);

    // The 'desc' text of an ICC profile (version 2 ASCII, or the first 'mluc' record).
    static std::optional<QString> iccDescription(const QByteArray& profile);
    // Tag 0x0112 of IFD0 in a TIFF-structured EXIF block.
    static std::optional<qint64> exifOrientation(const QByteArray& tiff);

    static constexpr qint64 largestProfile = 4 * 1024 * 1024;
};

} // namespace dozi
