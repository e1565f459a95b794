#pragma once

#include "common/CancellationFlag.h"
#include "common/Result.h"
#include "creative/AssetInspection.h"
#include "creative/AssetLensResult.h"
#include "creative/AssetProviderContext.h"

#include <QString>
#include <QUrl>

#include <cstddef>
#include <functional>
#include <vector>

namespace dozi {

// Inspects raster image exports within a byte budget per file: pixel size, alpha, profile,
// colour model, depth, frames, orientation, density from the name and a small PNG preview.
// It reads, never writes; image code sees a file only through AssetProviderDevice. One file
// that cannot be inspected becomes a ScanIssue; only cancellation ends a run.
//
// Synchronous and stateless: callers run it off the main thread, and any instance serves.
// One run reads up to workerCount() files at once (the calling thread and threads of the
// service's own), each through its own open file, budget and image reader; the answer keeps
// path order whichever file ends first.
class AssetLensService {
public:
    // Where a run's files start and end (tests hold a file or cancel there): `started` before
    // a file is opened, on the thread that reads it; `ended`, one call at a time, each time a
    // file's inspection ends, with the number ended so far.
    struct RunSeams {
        std::function<void(const QUrl& url)> started;
        std::function<void(std::size_t ended)> ended;
    };

    struct DensityNaming {
        QString family;
        qint64 scale = 1;
        bool operator==(const DensityNaming&) const = default;
    };

    AssetLensService() = default;
    // `seam` is called before every read of every file, from whichever thread reads it
    // (tests change files or cancel there).
    explicit AssetLensService(AssetProviderContext::ReadSeam seam, RunSeams runSeams = {});

    // Fails only with the cancellation error. Once cancelled, no further file is started, and
    // the run fails unless the cancel came while its final file was the only one left.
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

    // Files one run reads at once: the processors this process may use, at least 1 and at
    // most largestWorkerCount.
    static int workerCount();
    // Each reader may hold a decoded image up to Qt's allocation limit.
    static constexpr int largestWorkerCount = 4;

private:
    struct Run;

    Result<AssetInspection> read(const QUrl& url, qint64 budget, const CancellationFlag& cancellation) const;

    AssetProviderContext::ReadSeam seam_;
    RunSeams runSeams_;
};

} // namespace dozi
