#include "creative/AssetLensService.h"

#include "common/FileUrl.h"
#include "common/ScalarOrder.h"
#include "common/UsableProcessors.h"
#include "creative/AssetHeaderProperties.h"
#include "creative/AssetPngPreview.h"
#include "creative/AssetProviderDevice.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QSet>
#include <QThreadPool>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace dozi {

namespace {

struct FormatTraits {
    std::optional<bool> hasAlpha;
    std::optional<QString> colorModel;
    std::optional<qint64> bitDepth;
};

// What a handler's reported pixel format says, for formats without a header reader of ours.
FormatTraits traitsOf(QImage::Format format)
{
    const QString rgb = QStringLiteral("RGB");
    const QString gray = QStringLiteral("Gray");
    switch (format) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB: return {false, std::nullopt, 1};
    case QImage::Format_Indexed8: return {std::nullopt, rgb, 8};
    case QImage::Format_RGB32:
    case QImage::Format_RGB888:
    case QImage::Format_BGR888:
    case QImage::Format_RGBX8888: return {false, rgb, 8};
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_RGBA8888:
    case QImage::Format_RGBA8888_Premultiplied: return {true, rgb, 8};
    case QImage::Format_RGBX64: return {false, rgb, 16};
    case QImage::Format_RGBA64:
    case QImage::Format_RGBA64_Premultiplied: return {true, rgb, 16};
    case QImage::Format_RGBX16FPx4: return {false, rgb, 16};
    case QImage::Format_RGBA16FPx4:
    case QImage::Format_RGBA16FPx4_Premultiplied: return {true, rgb, 16};
    case QImage::Format_RGBX32FPx4: return {false, rgb, 32};
    case QImage::Format_RGBA32FPx4:
    case QImage::Format_RGBA32FPx4_Premultiplied: return {true, rgb, 32};
    case QImage::Format_Grayscale8: return {false, gray, 8};
    case QImage::Format_Grayscale16: return {false, gray, 16};
    default: return {};
    }
}

// The last extension goes; a name whose only dot leads it or ends it keeps it.
QString withoutExtension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || dot == name.size() - 1)
        return name;
    return name.left(dot);
}

// Turns a decoded image upright by its EXIF orientation (what Qt's auto-transform does).
QImage upright(QImage image, std::optional<qint64> orientation)
{
    if (!orientation || *orientation < 2 || *orientation > 8)
        return image;
    QTransform turn;
    switch (*orientation) {
    case 3:
    case 4: turn.rotate(180); break;
    case 5:
    case 6: turn.rotate(90); break;
    case 7:
    case 8: turn.rotate(270); break;
    default: break;
    }
    if (*orientation == 2 || *orientation == 4 || *orientation == 5 || *orientation == 7)
        image = image.mirrored(true, false);
    return turn.isIdentity() ? image : image.transformed(turn);
}

// Whether Qt's reader would refuse to decode an image of this size: it counts at least
// 4 bytes a pixel against its allocation limit, whatever the format.
bool overAllocationLimit(QSize stored)
{
    const qint64 limitBytes = qint64(QImageReader::allocationLimit()) * 1024 * 1024;
    return limitBytes > 0 && qint64(stored.width()) * stored.height() * 4 > limitBytes;
}

// A preview at most 640 px on its longer side, decoded through the same budget; nothing when
// decoding fails or any of its reads was refused (a partial decode is not this file).
std::optional<QByteArray> makePreview(const std::shared_ptr<AssetProviderContext>& context, QSize stored,
                                      const QByteArray& format, std::optional<qint64> orientation)
{
    const qint64 refusedBefore = context->refusedForBudget();
    const QSize bound(AssetLensService::previewSide, AssetLensService::previewSide);
    const bool larger = stored.width() > bound.width() || stored.height() > bound.height();
    QImage image;
    if (format == "png" && overAllocationLimit(stored)) {
        AssetProviderDevice device(context);
        std::optional<QImage> streamed =
            AssetPngPreview::decode(device, larger ? stored.scaled(bound, Qt::KeepAspectRatio) : stored);
        if (streamed)
            image = upright(std::move(*streamed), orientation);
    } else {
        AssetProviderDevice device(context);
        // The format found for the size: Qt makes every reader's handler under one process-wide
        // lock, and detecting the format again would read the file while holding it.
        QImageReader reader(&device, format);
        reader.setAutoTransform(true);
        if (larger && reader.supportsOption(QImageIOHandler::ScaledSize))
            reader.setScaledSize(stored.scaled(bound, Qt::KeepAspectRatio));
        image = reader.read();
    }
    if (image.isNull() || context->refusedForBudget() != refusedBefore || context->cancellation.isCancelled())
        return std::nullopt;
    if (image.width() > bound.width() || image.height() > bound.height()) {
        const QSize wanted = image.size().scaled(bound, Qt::KeepAspectRatio);
        // A nearest-pixel step first keeps smooth scaling from converting a huge image whole.
        if (image.width() > 2 * wanted.width() && image.height() > 2 * wanted.height())
            image = image.scaled(wanted * 2, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        image = image.scaled(wanted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    if (image.isNull())
        return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly))
        return std::nullopt;
    QImageWriter writer(&buffer, "png");
    // The fastest deflate level (Qt maps quality 85 to zlib's level 1): the preview lives
    // in memory for one view, where the default level spent most of an inspection's time.
    writer.setQuality(85);
    if (!writer.write(image))
        return std::nullopt;
    buffer.close();
    return bytes;
}

// Threads of the service's own, never Qt's global pool: listings and record reads wait on the
// file system there, and a run of large images would hold its threads for seconds. Kept for
// the life of the process; idle threads end after Qt's expiry time.
QThreadPool& helperPool()
{
    static QThreadPool* const pool = [] {
        auto* made = new QThreadPool;
        made->setMaxThreadCount(std::max(1, AssetLensService::workerCount() - 1));
        return made;
    }();
    return *pool;
}

} // namespace

// The files of one run, shared by the calling thread and its helpers. Files are taken in path
// order and each answer lands in its file's place. The run stops taking files once cancelled,
// and is cancelled when a read says so or when a file ends after the cancel while another is
// still unfinished: only the cancel that comes while the final file is read lets the run
// return, as when files are read one after another.
struct AssetLensService::Run {
    Run(AssetLensService service, std::vector<QUrl> urls, qint64 budget, CancellationFlag cancellation)
        : service(std::move(service)), urls(std::move(urls)), budget(budget), cancellation(std::move(cancellation)),
          outcomes(this->urls.size())
    {
    }

    // Reads files until none is left to take; helpers and the caller all run this.
    void work()
    {
        std::unique_lock lock(mutex);
        std::optional<std::size_t> index = take();
        while (index) {
            lock.unlock();
            if (service.runSeams_.started)
                service.runSeams_.started(urls[*index]);
            Result<AssetInspection> outcome = service.read(urls[*index], budget, cancellation);
            lock.lock();
            index = end(*index, std::move(outcome));
        }
    }

    // Returns once no file is being read and none will be taken.
    void waitUntilSettled()
    {
        std::unique_lock lock(mutex);
        settled.wait(lock, [this] { return isSettled(); });
    }

    const AssetLensService service;
    const std::vector<QUrl> urls;
    const qint64 budget;
    const CancellationFlag cancellation;

    std::mutex mutex;
    std::condition_variable settled;
    std::vector<std::optional<Result<AssetInspection>>> outcomes;
    std::size_t taken = 0;
    std::size_t ended = 0;
    bool stopped = false;

private:
    // Under the lock.
    std::optional<std::size_t> take()
    {
        if (stopped || taken == urls.size())
            return std::nullopt;
        if (cancellation.isCancelled()) {
            stopped = true;
            return std::nullopt;
        }
        return taken++;
    }

    // Under the lock: records a file's answer and takes the next file in the same step, so
    // when n - 1 files have ended the last one is already taken.
    std::optional<std::size_t> end(std::size_t index, Result<AssetInspection> outcome)
    {
        if (!outcome.ok() && outcome.error().isCancelled())
            stopped = true;
        outcomes[index] = std::move(outcome);
        ++ended;
        if (ended < urls.size() && cancellation.isCancelled())
            stopped = true;
        const std::optional<std::size_t> next = take();
        if (service.runSeams_.ended)
            service.runSeams_.ended(ended);
        if (isSettled())
            settled.notify_all();
        return next;
    }

    bool isSettled() const { return ended == taken && (stopped || taken == urls.size()); }
};

AssetLensService::AssetLensService(AssetProviderContext::ReadSeam seam, RunSeams runSeams)
    : seam_(std::move(seam)), runSeams_(std::move(runSeams))
{
}

int AssetLensService::workerCount()
{
    static const int count = std::clamp(usableProcessors(), 1, largestWorkerCount);
    return count;
}

QString AssetLensService::sourceUnavailableText() { return QStringLiteral("The image source could not be opened."); }
QString AssetLensService::budgetExceededText()
{
    return QStringLiteral("Image metadata exceeded the bounded read budget.");
}
QString AssetLensService::noMetadataText()
{
    return QStringLiteral("This format has no readable raster-image metadata.");
}

AssetLensService::DensityNaming AssetLensService::densityNaming(const QUrl& url)
{
    const QString name = withoutExtension(urlName(url));
    for (int scale = 1; scale <= 4; ++scale) {
        const QString suffix = QStringLiteral("@%1x").arg(scale);
        if (name.endsWith(suffix))
            return {name.chopped(suffix.size()), scale};
    }
    return {name, 1};
}

Result<AssetLensResult> AssetLensService::inspect(const std::vector<QUrl>& urls, qint64 limit, qint64 readBudget,
                                                  const CancellationFlag& cancellation) const
{
    std::vector<QUrl> distinct;
    QSet<QUrl> seen;
    for (const QUrl& url : urls)
        if (!seen.contains(url)) {
            seen.insert(url);
            distinct.push_back(url);
        }
    ScalarOrder::sort(distinct, [](const QUrl& url) { return urlPath(url); });

    AssetLensResult result;
    const size_t effectiveLimit = size_t(std::max<qint64>(limit, 1));
    result.truncated = distinct.size() > effectiveLimit;
    if (result.truncated)
        distinct.resize(effectiveLimit);
    const qint64 budget = std::max(readBudget, smallestBudget);
    if (distinct.empty())
        return result;

    auto run = std::make_shared<Run>(*this, std::move(distinct), budget, cancellation);
    // Helpers that start late find nothing to take; they hold the run, never this service.
    const std::size_t helpers = std::min(std::size_t(workerCount() - 1), run->urls.size() - 1);
    for (std::size_t i = 0; i < helpers; ++i)
        helperPool().start([run] { run->work(); });
    run->work();
    run->waitUntilSettled();

    if (run->stopped)
        return Error::cancelled();
    for (std::size_t i = 0; i < run->urls.size(); ++i) {
        Result<AssetInspection>& inspection = *run->outcomes[i];
        if (inspection.ok())
            result.assets.push_back(std::move(inspection).value());
        else
            result.issues.push_back(ScanIssue{run->urls[i], inspection.error().text()});
    }
    return result;
}

Result<AssetInspection> AssetLensService::read(const QUrl& url, qint64 budget,
                                               const CancellationFlag& cancellation) const
{
    Result<CreativeLocalFile::Ptr> opened = CreativeLocalFile::open(url);
    if (!opened.ok())
        return opened.error();
    auto context =
        std::make_shared<AssetProviderContext>(std::move(opened).value(), budget, cancellation, url, seam_);

    // Qt's handler gives the size from the header (never decoding), the frame count and,
    // for some formats, the pixel format.
    QSize size;
    int frames = 0;
    QImage::Format format = QImage::Format_Invalid;
    QByteArray formatName;
    {
        AssetProviderDevice device(context);
        if (!device.isOpen())
            return Error::unavailable(sourceUnavailableText());
        QImageReader reader(&device);
        size = reader.size();
        if (size.isValid() && size.width() >= 1 && size.height() >= 1) {
            format = reader.imageFormat();
            formatName = reader.format();
            frames = reader.imageCount();
        }
    }
    if (!size.isValid() || size.width() < 1 || size.height() < 1)
        return Error::unsupported(context->isBudgetExhausted() ? budgetExceededText() : noMetadataText());

    AssetHeaderProperties header;
    bool fromHeader = false;
    {
        AssetProviderDevice device(context);
        header = AssetHeaderProperties::read(device);
        fromHeader = header.bitDepth.has_value();
    }
    if (!fromHeader) {
        const FormatTraits traits = traitsOf(format);
        header.hasAlpha = traits.hasAlpha;
        header.colorModel = traits.colorModel;
        header.bitDepth = traits.bitDepth;
    }

    if (cancellation.isCancelled())
        return Error::cancelled();

    AssetInspection inspection;
    inspection.pixelWidth = size.width();
    inspection.pixelHeight = size.height();
    const qint64 pixels = inspection.pixelWidth * inspection.pixelHeight;
    if (inspection.pixelWidth <= largestPreviewSide && inspection.pixelHeight <= largestPreviewSide
        && pixels <= largestPreviewPixels)
        inspection.thumbnailPNG = makePreview(context, size, formatName, header.orientation);

    DOZI_TRY(context->file->validate());
    if (cancellation.isCancelled())
        return Error::cancelled();

    const DensityNaming density = densityNaming(url);
    inspection.url = url;
    inspection.hasAlpha = header.hasAlpha;
    inspection.profileName = header.profileName;
    inspection.colorModel = header.colorModel;
    inspection.bitDepth = header.bitDepth;
    inspection.orientation = header.orientation;
    inspection.frameCount = frames > 0 ? frames : 1;
    inspection.fileBytes = context->file->entry().size;
    inspection.densityScale = density.scale;
    inspection.densityFamily = density.family;
    return inspection;
}

} // namespace dozi
