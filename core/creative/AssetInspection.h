#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

namespace dozi {

// What the Asset Lens read from one raster image file. Fields a format does not report are
// absent, never false or 0.
struct AssetInspection {
    QUrl url;  // as the caller passed it
    qint64 pixelWidth = 1;
    qint64 pixelHeight = 1;
    std::optional<bool> hasAlpha;
    std::optional<QString> profileName;
    std::optional<QString> colorModel;
    std::optional<qint64> bitDepth;
    qint64 frameCount = 1;
    std::optional<qint64> orientation;
    qint64 fileBytes = 0;
    qint64 densityScale = 1;
    QString densityFamily;
    std::optional<QByteArray> thumbnailPNG;

    QString id() const;
    double logicalWidth() const { return double(pixelWidth) / double(densityScale); }
    double logicalHeight() const { return double(pixelHeight) / double(densityScale); }

    bool operator==(const AssetInspection&) const = default;
};

} // namespace dozi
