#pragma once

#include "common/CancellationFlag.h"
#include "common/Result.h"
#include "creative/AssetInspection.h"
#include "creative/AssetLensResult.h"
#include "creative/AssetProviderContext.h"

#include <QString>
#include <QUrl>

#include <vector>

namespace dozi {

// Inspects raster image exports within a byte budget per file: pixel size, alpha, profile,
// colour model, depth, frames, orientation, density from the name and a small PNG preview.
// It reads, never writes; image code sees a file only through AssetProviderDevice. One file
// that cannot be inspected becomes a ScanIssue; only cancellation ends a run.
//
// Synchronous and stateless: callers run it off the main thread, and any instance serves.
class AssetLensService {
public:
    struct DensityNaming {
        QString family;
        qint64 scale = 1;
        bool operator==(const DensityNaming&) const = default;
    };

    AssetLensService() = default;
    // `seam` is called before every read of every file (tests change files or cancel there).
    explicit AssetLensService(AssetProviderContext::ReadSeam seam);

    // Fails only with the cancellation error.
    Result<AssetLensResult> inspect(const std::vector<QUrl>& urls, qint64 limit, qint64 readBudget,
                                    const CancellationFlag& cancellation = {}) const;

    // The file name without its last extension and a case-sensitive "@1x" … "@4x" suffix.
    static DensityNaming densityNaming(const QUrl& url);

    static QString sourceUnavailableText();
    static QString budgetExceededText();
    static QString noMetadataText();

    static constexpr qint64 smallestBudget = 1024;
    static constexpr int previewSide = 640;
    static constexpr qint64 largestPreviewSide = 20000;
    static constexpr qint64 largestPreviewPixels = 100000000;

private:
    Result<AssetInspection> read(const QUrl& url, qint64 budget, const CancellationFlag& cancellation) const;

    AssetProviderContext::ReadSeam seam_;
};

} // namespace dozi
