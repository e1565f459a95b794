// dozi-bench make-jpegs DIR COUNT: COUNT deterministic 1,600 x 1,200 JPEGs (photo-0000.jpg, ...).
// dozi-bench thumbnails DIR SIZE [--naive]: a thumbnail of every file in DIR at SIZE points,
// through the thumbnail cache as the interface asks for them; with --naive, one thread that
// decodes each image whole and then scales it. Both print the count of images and the peak
// resident size in KiB.
#include "BenchCommand.h"

#include "common/FileUrl.h"
#include "listing/DirectoryService.h"
#include "presentation/ThumbnailCache.h"

#include <QCoreApplication>
#include <QDir>
#include <QImageReader>
#include <QImageWriter>

#include <sys/resource.h>

namespace {

QByteArray peakResidentKiB()
{
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return QByteArray::number(qlonglong(usage.ru_maxrss));
}

// A smooth colour field with a pattern that differs per image, so that files differ but
// compress like photographs rather than noise.
QImage photo(int index)
{
    QImage image(1600, 1200, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int r = (x / 4 + index * 37) & 0xff;
            const int g = (y / 3 + index * 11) & 0xff;
            const int b = ((x ^ y) / 8 + index) & 0xff;
            line[x] = qRgb(r, g, b);
        }
    }
    return image;
}

int makeJpegs(const QStringList& arguments)
{
    bool numeric = false;
    const int count = arguments.size() == 2 ? arguments[1].toInt(&numeric) : 0;
    if (!numeric || count < 0) {
        dozi::bench::printError(QStringLiteral("usage: dozi-bench make-jpegs DIR COUNT"));
        return 2;
    }
    QDir().mkpath(arguments[0]);
    for (int i = 0; i < count; ++i) {
        QImageWriter writer(QDir(arguments[0]).filePath(QStringLiteral("photo-%1.jpg").arg(i, 4, 10, QLatin1Char('0'))),
                            "jpeg");
        writer.setQuality(85);
        if (!writer.write(photo(i))) {
            dozi::bench::printError(writer.errorString());
            return 1;
        }
    }
    dozi::bench::printOut(QByteArray::number(count));
    return 0;
}

int naive(const std::vector<dozi::FileEntry>& files, int pixels)
{
    int made = 0;
    for (const dozi::FileEntry& file : files) {
        QImage image = QImageReader(dozi::urlPath(file.url())).read();
        if (image.isNull())
            continue;
        image = image.scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        made += image.isNull() ? 0 : 1;
    }
    return made;
}

int throughCache(const std::vector<dozi::FileEntry>& files, double size)
{
    int made = 0;
    size_t remaining = files.size();
    for (const dozi::FileEntry& file : files) {
        dozi::ThumbnailCache::shared().image(file, size, [&](const QImage& image) {
            made += image.isNull() ? 0 : 1;
            if (--remaining == 0)
                QCoreApplication::quit();
        });
    }
    if (remaining > 0)
        QCoreApplication::exec();
    return made;
}

int thumbnails(const QStringList& arguments)
{
    QStringList rest = arguments;
    const bool naiveRun = rest.removeAll(QStringLiteral("--naive")) > 0;
    bool numeric = false;
    const double size = rest.size() == 2 ? rest[1].toDouble(&numeric) : 0;
    if (!numeric || size <= 0) {
        dozi::bench::printError(QStringLiteral("usage: dozi-bench thumbnails DIR SIZE [--naive]"));
        return 2;
    }
    auto entries = dozi::DirectoryService().entries(dozi::fileUrl(QDir(rest[0]).absolutePath()), false);
    if (!entries.ok()) {
        dozi::bench::printError(entries.error().text());
        return 1;
    }
    std::vector<dozi::FileEntry> files;
    for (const dozi::FileEntry& entry : *entries) {
        if (!entry.isDirectory)
            files.push_back(entry);
    }
    const int made = naiveRun ? naive(files, int(size) * 2) : throughCache(files, size);
    dozi::bench::printOut(QByteArray::number(made) + " images, peak resident " + peakResidentKiB() + " KiB");
    return 0;
}

} // namespace

DOZI_BENCH_COMMAND("make-jpegs", "DIR COUNT", makeJpegs);
DOZI_BENCH_COMMAND("thumbnails", "DIR SIZE [--naive]", thumbnails);
