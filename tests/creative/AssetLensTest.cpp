#include "creative/AssetLensService.h"

#include "CreativeTestSupport.h"
#include "support/TempDir.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QProcess>
#include <QRandomGenerator>
#include <QtEndian>

#include <zlib.h>

#include <functional>
#include <map>

#include <unistd.h>

using namespace dozi;
using namespace dozi::test;

namespace {

constexpr qint64 viewBudget = 64 * 1024 * 1024;

QByteArray be32(quint32 v)
{
    QByteArray b(4, 0);
    qToBigEndian(v, b.data());
    return b;
}
QByteArray be16(quint16 v)
{
    QByteArray b(2, 0);
    qToBigEndian(v, b.data());
    return b;
}

QByteArray deflated(const QByteArray& raw)
{
    uLongf size = compressBound(uLong(raw.size()));
    QByteArray out(qsizetype(size), 0);
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.constData()),
                        uLong(raw.size()), 9),
              Z_OK);
    out.resize(qsizetype(size));
    return out;
}

QByteArray pngChunk(const QByteArray& type, const QByteArray& data)
{
    const QByteArray body = type + data;
    const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size())));
    return be32(quint32(data.size())) + body + be32(crc);
}

// Just after the signature and IHDR.
QByteArray withPngChunk(const QByteArray& png, const QByteArray& chunk) { return png.left(33) + chunk + png.mid(33); }
// Just after SOI.
QByteArray withJpegSegment(const QByteArray& jpeg, quint8 marker, const QByteArray& data)
{
    return jpeg.left(2) + QByteArray(1, char(0xFF)) + QByteArray(1, char(marker)) + be16(quint16(data.size() + 2)) + data
        + jpeg.mid(2);
}

// An ICC profile of one 'desc' tag: version 2 ASCII or version 4 'mluc'.
QByteArray iccProfile(const QString& description, bool version4)
{
    QByteArray tag;
    if (version4) {
        QByteArray utf16;
        for (QChar c : description)
            utf16 += be16(c.unicode());
        tag = QByteArray("mluc") + be32(0) + be32(1) + be32(12) + "enUS" + be32(quint32(utf16.size())) + be32(28) + utf16;
    } else {
        const QByteArray ascii = description.toLatin1() + '\0';
        tag = QByteArray("desc") + be32(0) + be32(quint32(ascii.size())) + ascii + QByteArray(79, 0);
    }
    QByteArray header(128, 0);
    header.replace(36, 4, "acsp");
    QByteArray profile = header + be32(1) + QByteArray("desc") + be32(144) + be32(quint32(tag.size())) + tag;
    profile.replace(0, 4, be32(quint32(profile.size())));
    return profile;
}

QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    EXPECT_TRUE(writer.write(image)) << writer.errorString().toStdString();
    return bytes;
}

QImage filled(QImage::Format format, int w, int h)
{
    QImage image(w, h, format);
    image.fill(QColor(40, 120, 200, 180));
    return image;
}

// A 1-bit grey PNG of all-zero rows, written directly (a few KiB even when huge).
QByteArray bilevelPng(quint32 width, quint32 height)
{
    const qsizetype row = 1 + (width + 7) / 8;
    const QByteArray idat = deflated(QByteArray(row * qsizetype(height), 0));
    const QByteArray ihdr = be32(width) + be32(height) + QByteArray("\x01\x00\x00\x00\x00", 5);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr) + pngChunk("IDAT", idat) + pngChunk("IEND", {});
}

QByteArray exifOrientation(quint16 value)
{
    // Big-endian TIFF: one IFD0 entry, tag 0x0112 SHORT = value.
    return QByteArray("Exif\0\0", 6) + QByteArray("MM\0*", 4) + be32(8) + be16(1) + be16(0x0112) + be16(3) + be32(1)
        + be16(value) + be16(0) + be32(0);
}

void convert(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("convert"), arguments);
    ASSERT_TRUE(process.waitForFinished(30000)) << "ImageMagick's convert is needed for these fixtures";
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
}

std::vector<QUrl> urlsOf(const TempDir& dir, std::initializer_list<const char*> names)
{
    std::vector<QUrl> urls;
    for (const char* name : names)
        urls.push_back(fileUrl(dir.file(QLatin1String(name))));
    return urls;
}

QStringList namesOf(const AssetLensResult& result)
{
    QStringList names;
    for (const AssetInspection& asset : result.assets)
        names << urlName(asset.url);
    return names;
}

AssetLensResult inspected(const AssetLensService& service, const std::vector<QUrl>& urls, qint64 limit = 60,
                          qint64 budget = viewBudget)
{
    Result<AssetLensResult> result = service.inspect(urls, limit, budget);
    if (!result.ok()) {
        ADD_FAILURE() << result.error().text().toStdString();
        return {};
    }
    return std::move(result).value();
}

QSize previewSize(const AssetInspection& asset)
{
    if (!asset.thumbnailPNG)
        return {};
    return QImage::fromData(*asset.thumbnailPNG, "PNG").size();
}

} // namespace

TEST(AssetLens, RunsOrderDeduplicateAndLimit)
{
    TempDir dir;
    const QByteArray png = encoded(filled(QImage::Format_ARGB32, 4, 4), "png");
    for (const char* name : {"B.png", "a.png", "icon10.png", "icon2.png"})
        writeFile(dir.file(QLatin1String(name)), png);
    const AssetLensService service;

    const AssetLensResult empty = inspected(service, {});
    EXPECT_TRUE(empty.assets.empty() && empty.issues.empty());
    EXPECT_FALSE(empty.truncated);

    const std::vector<QUrl> four = urlsOf(dir, {"icon2.png", "a.png", "icon10.png", "B.png", "a.png"});
    const AssetLensResult ordered = inspected(service, four);
    EXPECT_EQ(namesOf(ordered),
              (QStringList{QStringLiteral("B.png"), QStringLiteral("a.png"), QStringLiteral("icon10.png"),
                           QStringLiteral("icon2.png")}));
    EXPECT_FALSE(ordered.truncated);
    EXPECT_EQ(ordered.assets[1].url, four[1]);

    const AssetLensResult one = inspected(service, four, 0);
    EXPECT_EQ(namesOf(one), QStringList{QStringLiteral("B.png")});
    EXPECT_TRUE(one.truncated);

    // 61 names at limit 60: the first 60 in scalar order; 60 names: all of them.
    std::vector<QUrl> many;
    for (int i = 0; i < 61; ++i)
        many.push_back(fileUrl(dir.file(QStringLiteral("missing-%1.png").arg(i, 2, 10, QLatin1Char('0')))));
    const AssetLensResult over = inspected(service, many, 60);
    EXPECT_TRUE(over.truncated);
    ASSERT_EQ(over.issues.size(), 60u);
    EXPECT_EQ(urlName(over.issues.front().url), QStringLiteral("missing-00.png"));
    EXPECT_EQ(urlName(over.issues.back().url), QStringLiteral("missing-59.png"));
    many.pop_back();
    EXPECT_FALSE(inspected(service, many, 60).truncated);

    // A budget below 1,024 bytes gives each file 1,024: enough for this small PNG and its preview.
    ASSERT_LT(png.size(), 200);
    const AssetLensResult small = inspected(service, urlsOf(dir, {"a.png", "B.png"}), 60, 100);
    ASSERT_EQ(small.assets.size(), 2u);
    EXPECT_TRUE(small.assets[0].thumbnailPNG && small.assets[1].thumbnailPNG);
}

TEST(AssetLens, DensityNaming)
{
    struct Row {
        const char* name;
        const char* family;
        qint64 scale;
    };
    const Row rows[] = {
        {"icon@2x.png", "icon", 2},   {"icon.png", "icon", 1},         {"icon@5x.png", "icon@5x", 1},
        {"icon@2X.png", "icon@2X", 1}, {"@3x.png", "", 3},              {"logo@2x.tar.gz", "logo@2x.tar", 1},
        {"logo@4x", "logo", 4},       {"a@1.5x.png", "a@1.5x", 1},
    };
    for (const Row& row : rows)
        EXPECT_EQ(AssetLensService::densityNaming(fileUrl(QStringLiteral("/x/") + QLatin1String(row.name))),
                  (AssetLensService::DensityNaming{QLatin1String(row.family), row.scale}))
            << row.name;

    AssetInspection inspection;
    inspection.pixelWidth = 200;
    inspection.pixelHeight = 101;
    inspection.densityScale = 2;
    EXPECT_EQ(inspection.logicalWidth(), 100.0);
    EXPECT_EQ(inspection.logicalHeight(), 50.5);
}

TEST(AssetLens, FieldsOfEachFormat)
{
    TempDir dir;
    const QByteArray rgba = encoded(filled(QImage::Format_ARGB32, 8, 6), "png");
    const QByteArray jpeg = encoded(filled(QImage::Format_RGB32, 64, 32), "jpeg");
    writeFile(dir.file("rgba.png"), rgba);
    writeFile(dir.file("grey.png"), encoded(filled(QImage::Format_Grayscale8, 8, 6), "png"));
    writeFile(dir.file("deep.png"), encoded(filled(QImage::Format_RGBA64, 8, 6), "png"));
    writeFile(dir.file("plain.jpg"), jpeg);
    const auto iccp = [](const QByteArray& profile) { return pngChunk("iCCP", QByteArray("P\0\0", 3) + deflated(profile)); };
    writeFile(dir.file("icc2.png"), withPngChunk(rgba, iccp(iccProfile(QStringLiteral("Studio Display"), false))));
    writeFile(dir.file("icc4.png"), withPngChunk(rgba, iccp(iccProfile(QStringLiteral("Wide Gamut \u00fc"), true))));
    const QByteArray profile = iccProfile(QStringLiteral("Print Proof"), false);
    const QByteArray tag("ICC_PROFILE\0", 12);
    QByteArray split = withJpegSegment(jpeg, 0xE2, tag + "\x02\x02" + profile.mid(100));
    split = withJpegSegment(split, 0xE2, tag + "\x01\x02" + profile.left(100));
    writeFile(dir.file("icc.jpg"), split);
    writeFile(dir.file("turned.jpg"), withJpegSegment(jpeg, 0xE1, exifOrientation(6)));
    // Fill bytes before the first marker, across several blocks of the header reader.
    const QByteArray turnedJpeg = withJpegSegment(jpeg, 0xE1, exifOrientation(6));
    writeFile(dir.file("filled.jpg"), turnedJpeg.left(2) + QByteArray(20001, char(0xFF)) + turnedJpeg.mid(2));
    convert({QStringLiteral("-size"), QStringLiteral("6x6"), QStringLiteral("xc:none"), QStringLiteral("-fill"),
             QStringLiteral("red"), QStringLiteral("-draw"), QStringLiteral("point 1,1"), QStringLiteral("PNG8:") + dir.file("palette.png")});
    convert({QStringLiteral("-size"), QStringLiteral("8x8"), QStringLiteral("xc:red"), QStringLiteral("-colorspace"),
             QStringLiteral("CMYK"), dir.file("cmyk.jpg")});
    convert({QStringLiteral("-delay"), QStringLiteral("10"), QStringLiteral("-size"), QStringLiteral("4x4"),
             QStringLiteral("xc:red"), QStringLiteral("xc:green"), QStringLiteral("xc:blue"), dir.file("anim.gif")});

    struct Row {
        const char* name;
        std::optional<bool> alpha;
        std::optional<QString> model;
        std::optional<qint64> depth;
        std::optional<QString> profile;
        std::optional<qint64> orientation;
        qint64 frames;
    };
    const QString rgb = QStringLiteral("RGB"), gray = QStringLiteral("Gray");
    const Row rows[] = {
        {"rgba.png", true, rgb, 8, std::nullopt, std::nullopt, 1},
        {"grey.png", false, gray, 8, std::nullopt, std::nullopt, 1},
        {"deep.png", true, rgb, 16, std::nullopt, std::nullopt, 1},
        {"plain.jpg", false, rgb, 8, std::nullopt, std::nullopt, 1},
        {"icc2.png", true, rgb, 8, QStringLiteral("Studio Display"), std::nullopt, 1},
        {"icc4.png", true, rgb, 8, QStringLiteral("Wide Gamut \u00fc"), std::nullopt, 1},
        {"icc.jpg", false, rgb, 8, QStringLiteral("Print Proof"), std::nullopt, 1},
        {"turned.jpg", false, rgb, 8, std::nullopt, 6, 1},
        {"filled.jpg", false, rgb, 8, std::nullopt, 6, 1},
        {"palette.png", true, rgb, 8, std::nullopt, std::nullopt, 1},
        {"cmyk.jpg", false, QStringLiteral("CMYK"), 8, std::nullopt, std::nullopt, 1},
        {"anim.gif", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 3},
    };
    std::vector<QUrl> urls;
    for (const Row& row : rows)
        urls.push_back(fileUrl(dir.file(QLatin1String(row.name))));
    const AssetLensResult result = inspected(AssetLensService(), urls);
    for (const ScanIssue& issue : result.issues)
        ADD_FAILURE() << issue.id().toStdString();
    std::map<QString, AssetInspection> byName;
    for (const AssetInspection& asset : result.assets)
        byName[urlName(asset.url)] = asset;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(byName.count(QLatin1String(row.name)));
        const AssetInspection& a = byName[QLatin1String(row.name)];
        EXPECT_EQ(a.hasAlpha, row.alpha);
        EXPECT_EQ(a.colorModel, row.model);
        EXPECT_EQ(a.bitDepth, row.depth);
        EXPECT_EQ(a.profileName, row.profile);
        EXPECT_EQ(a.orientation, row.orientation);
        EXPECT_EQ(a.frameCount, row.frames);
        EXPECT_EQ(a.fileBytes, QFileInfo(dir.file(QLatin1String(row.name))).size());
        EXPECT_TRUE(a.thumbnailPNG.has_value());
    }
    // Stored 64 × 32, turned upright by its orientation.
    const QSize turned = previewSize(byName[QStringLiteral("turned.jpg")]);
    EXPECT_EQ(byName[QStringLiteral("turned.jpg")].pixelWidth, 64);
    EXPECT_EQ(turned, QSize(32, 64));
    EXPECT_EQ(previewSize(byName[QStringLiteral("plain.jpg")]), QSize(64, 32));
}

TEST(AssetLens, BudgetsAndPreviewLimits)
{
    TempDir dir;
    writeFile(dir.file("notes.png"), "These are not the pixels you are looking for.\n");
    const QByteArray jpeg = encoded(filled(QImage::Format_RGB32, 16, 16), "jpeg");
    writeFile(dir.file("xmp.jpg"),
              withJpegSegment(jpeg, 0xE1, QByteArray("http://ns.adobe.com/xap/1.0/\0", 29) + QByteArray(60000, ' ')));
    QImage noise(256, 256, QImage::Format_ARGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, random.generate());
    writeFile(dir.file("noise.png"), encoded(noise, "png"));
    writeFile(dir.file("wide.png"), bilevelPng(30000, 10));
    writeFile(dir.file("square.png"), bilevelPng(10000, 10000));
    writeFile(dir.file("over.png"), bilevelPng(10001, 10000));
    const AssetLensService service;

    const AssetLensResult text = inspected(service, urlsOf(dir, {"notes.png"}));
    ASSERT_EQ(text.issues.size(), 1u);
    EXPECT_EQ(text.issues[0].message, AssetLensService::noMetadataText());

    // Qt's JPEG reader asks for 4 KiB at a time: 16 KiB ends inside the 60 KB segment.
    const AssetLensResult header = inspected(service, urlsOf(dir, {"xmp.jpg"}), 60, 16 * 1024);
    ASSERT_EQ(header.issues.size(), 1u);
    EXPECT_EQ(header.issues[0].message, AssetLensService::budgetExceededText());
    EXPECT_EQ(inspected(service, urlsOf(dir, {"xmp.jpg"})).assets.size(), 1u);

    // The header fits in 8 KiB, the 256 KB of pixels do not.
    const AssetLensResult headerOnly = inspected(service, urlsOf(dir, {"noise.png"}), 60, 8 * 1024);
    ASSERT_EQ(headerOnly.assets.size(), 1u);
    EXPECT_EQ(headerOnly.assets[0].pixelWidth, 256);
    EXPECT_FALSE(headerOnly.assets[0].thumbnailPNG.has_value());
    ASSERT_EQ(inspected(service, urlsOf(dir, {"noise.png"})).assets.size(), 1u);
    EXPECT_EQ(previewSize(inspected(service, urlsOf(dir, {"noise.png"})).assets[0]), QSize(256, 256));

    const AssetLensResult sized = inspected(service, urlsOf(dir, {"over.png", "square.png", "wide.png"}));
    ASSERT_EQ(sized.assets.size(), 3u);
    EXPECT_EQ(sized.assets[0].pixelWidth, 10001);
    EXPECT_FALSE(sized.assets[0].thumbnailPNG.has_value());
    EXPECT_EQ(previewSize(sized.assets[1]), QSize(640, 640));
    EXPECT_EQ(sized.assets[2].pixelWidth, 30000);
    EXPECT_FALSE(sized.assets[2].thumbnailPNG.has_value());
    EXPECT_EQ(sized.assets[1].bitDepth, 1);
    EXPECT_EQ(sized.assets[1].colorModel, QStringLiteral("Gray"));
}

TEST(AssetLens, FilesThatAreNotPlainOrChange)
{
    TempDir dir;
    const QByteArray png = encoded(filled(QImage::Format_ARGB32, 8, 8), "png");
    writeFile(dir.file("real.png"), png);
    makeDir(dir.file("folder.png"));
    ASSERT_EQ(::symlink("real.png", QFile::encodeName(dir.file("link.png")).constData()), 0);
    writeFile(dir.file("shot.png.part"), png);
    const AssetLensResult refused = inspected(AssetLensService(), urlsOf(dir, {"folder.png", "link.png", "shot.png.part"}));
    ASSERT_EQ(refused.issues.size(), 3u);
    for (const ScanIssue& issue : refused.issues)
        EXPECT_EQ(issue.message, QStringLiteral("Only a complete, local regular file can be inspected."));

    struct Row {
        const char* what;
        std::function<void(const QString& path)> change;
        QString message;
    };
    const Row rows[] = {
        {"appended",
         [](const QString& path) {
             QFile f(path);
             ASSERT_TRUE(f.open(QIODevice::Append));
             f.write("tail");
         },
         QStringLiteral("real.png changed during inspection. Try again.")},
        {"replaced",
         [&](const QString& path) {
             writeFile(dir.file("other.png"), png);
             ASSERT_EQ(::rename(QFile::encodeName(dir.file("other.png")).constData(), QFile::encodeName(path).constData()), 0);
         },
         QStringLiteral("The file’s directory entry changed during inspection.")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        writeFile(dir.file("real.png"), png);
        bool changed = false;
        const AssetLensService service([&](const QUrl& url, qint64, qint64) {
            if (!changed) {
                changed = true;
                row.change(urlPath(url));
            }
        });
        const AssetLensResult result = inspected(service, urlsOf(dir, {"real.png"}));
        EXPECT_TRUE(result.assets.empty());
        ASSERT_EQ(result.issues.size(), 1u);
        EXPECT_EQ(result.issues[0].message, row.message);
    }
}

TEST(AssetLens, CancellationAtAProviderRead)
{
    TempDir dir;
    const QByteArray png = encoded(filled(QImage::Format_ARGB32, 8, 8), "png");
    for (const char* name : {"a.png", "b.png", "c.png"})
        writeFile(dir.file(QLatin1String(name)), png);
    const std::vector<QUrl> urls = urlsOf(dir, {"c.png", "a.png", "b.png"});

    for (const char* at : {"b.png", "c.png"}) {
        SCOPED_TRACE(at);
        CancellationFlag cancellation;
        const AssetLensService service([&](const QUrl& url, qint64, qint64) {
            if (urlName(url) == QLatin1String(at))
                cancellation.cancel();
        });
        Result<AssetLensResult> result = service.inspect(urls, 60, viewBudget, cancellation);
        if (QLatin1String(at) == QLatin1String("b.png")) {
            ASSERT_FALSE(result.ok());
            EXPECT_TRUE(result.error().isCancelled());
            continue;
        }
        // Cancelled while the last file is read: that file is an issue and the run returns.
        ASSERT_TRUE(result.ok());
        EXPECT_EQ(namesOf(*result), (QStringList{QStringLiteral("a.png"), QStringLiteral("b.png")}));
        ASSERT_EQ(result->issues.size(), 1u);
        EXPECT_EQ(result->issues[0].url, urls[0]);
        EXPECT_EQ(result->issues[0].message, AssetLensService::noMetadataText());
    }
}
