// The Asset Lens on a crafted JPEG: 40 MB of 0xFF fill bytes between the start-of-image
// marker and the first segment (target: well under a second; the header walk once read the
// fill a byte at a time). The file stays within the lens's 64 MiB budget.
#include "common/FileUrl.h"
#include "creative/AssetLensService.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>

#include <benchmark/benchmark.h>

namespace {

struct FilledJpeg {
    QString folder;
    QString path;

    FilledJpeg()
    {
        folder = QDir::currentPath() + QStringLiteral("/asset-lens-fill-bench");
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        path = folder + QStringLiteral("/filled.jpg");
        QImage image(64, 32, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter(&buffer, "jpeg").write(image);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(jpeg.left(2) + QByteArray(40 * 1000 * 1000, char(0xFF)) + jpeg.mid(2));
    }
    ~FilledJpeg() { QDir(folder).removeRecursively(); }
};

void filledJpeg(benchmark::State& state)
{
    const FilledJpeg file;
    const dozi::AssetLensService service;
    const std::vector<QUrl> urls{dozi::fileUrl(file.path)};
    for (auto _ : state) {
        dozi::Result<dozi::AssetLensResult> result = service.inspect(urls, 60, 64 * 1024 * 1024);
        if (!result.ok() || result->assets.size() != 1 || result->assets[0].pixelWidth != 64
            || result->assets[0].bitDepth != 8) {
            state.SkipWithError("the crafted JPEG was not read as a 64 x 32, 8-bit image");
            break;
        }
        benchmark::DoNotOptimize(result->assets.data());
    }
}
BENCHMARK(filledJpeg)->Name("AssetLensJpeg40MBFill")->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
