/*
 * Builds small image files byte by byte or through Qt and ImageMagick, runs AssetLensService over
 * them, and checks the assets, issues and truncation flag it returns. The helpers stack: integer
 * writers feed the chunk, segment and profile builders, whose bytes are written into a TempDir,
 * and inspected() unwraps the service's Result for the tests. Later tests pass the service
 * callbacks that see its reads and the start and end of files, which lets them change a file
 * partway, hold a worker back or cancel at a chosen moment. Those callbacks can run on several
 * threads, so state they share sits behind a mutex, and condition variables fix the order of
 * events. The waits are bounded, so a broken ordering shows up as a failed check and not as a
 * hang.
 */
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

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <unistd.h>

using namespace dozi;
using namespace dozi::test;

namespace {

// Used by inspected() when a test does not set a budget: 64 MiB, far above the size of any fixture
// here, so budget effects appear only where a test passes a smaller number.
constexpr qint64 viewBudget = 64 * 1024 * 1024;

// PNG, ICC and the "MM" form of TIFF store integers most significant byte first, so the fixtures
// go through this and be16() whatever the host's byte order is.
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

// Makes a zlib stream, the form both IDAT and iCCP need. compressBound() gives a worst-case
// capacity, so compress2() cannot run out of room; it then overwrites size with the real length,
// and the resize drops the unused tail.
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

// The CRC covers the four type bytes and the data but not the length, while the length counts the
// data alone. A chunk with a wrong CRC could be rejected by the decoder, which would fail a test
// for the wrong reason.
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
    // The segment length counts its own two bytes but not the marker, hence the + 2. It is a
    // 16-bit field, so data may be at most 65,533 bytes. Each call inserts directly behind SOI, so
    // the segment added last comes first in the file.
    return jpeg.left(2) + QByteArray(1, char(0xFF)) + QByteArray(1, char(marker)) + be16(quint16(data.size() + 2)) + data
        + jpeg.mid(2);
}

// An ICC profile of one 'desc' tag: version 2 ASCII or version 4 'mluc'.
QByteArray iccProfile(const QString& description, bool version4)
{
    QByteArray tag;
    // The final be32(28) is the text's offset from the start of the tag: type 4, reserved 4,
    // record count 4, record size 12's own field 4, language and country 4, length 4 and offset 4.
    // The length is in bytes, so 12 UTF-16 units are written as 24.
    if (version4) {
        QByteArray utf16;
        for (QChar c : description)
            utf16 += be16(c.unicode());
        tag = QByteArray("mluc") + be32(0) + be32(1) + be32(12) + "enUS" + be32(quint32(utf16.size())) + be32(28) + utf16;
    } else {
        // The count includes the terminating NUL, so "Print Proof" is stored with length 12. The
        // zeros that follow stand for the empty Unicode and script forms of the description.
        const QByteArray ascii = description.toLatin1() + '\0';
        tag = QByteArray("desc") + be32(0) + be32(quint32(ascii.size())) + ascii + QByteArray(79, 0);
    }
    // The tag data starts at 144: 128 header bytes, a 4-byte tag count and one 12-byte table
    // entry. Adding a second tag would move it, so the constant must change with the table.
    QByteArray header(128, 0);
    header.replace(36, 4, "acsp");
    QByteArray profile = header + be32(1) + QByteArray("desc") + be32(144) + be32(quint32(tag.size())) + tag;
    // The first header field holds the size of the whole profile, which is known only once
    // everything is joined, so it is patched in last.
    profile.replace(0, 4, be32(quint32(profile.size())));
    return profile;
}

// A failed write is recorded as a test failure but does not stop the caller, which then goes on
// with whatever bytes were produced.
QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    EXPECT_TRUE(writer.write(image)) << writer.errorString().toStdString();
    return bytes;
}

// Random pixels: deflate cannot shrink them, so the file's size follows its pixel count.
QImage noise(int w, int h, quint32 seed)
{
    // The fixed seed makes the same image on every run. Alpha is forced to 0xff to keep the pixels
    // opaque.
    QImage image(w, h, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, random.generate() | 0xff000000u);
    return image;
}

// The colour is partly transparent (alpha 180), so formats with an alpha channel really use it;
// formats without one, such as RGB32 and Grayscale8, drop it.
QImage filled(QImage::Format format, int w, int h)
{
    QImage image(w, h, format);
    image.fill(QColor(40, 120, 200, 180));
    return image;
}

// A 1-bit grey PNG of all-zero rows, written directly (a few KiB even when huge).
QByteArray bilevelPng(quint32 width, quint32 height)
{
    // Each row is one filter byte plus the pixels packed eight to a byte, rounded up. A width of
    // 10001 gives 1 + 1251 = 1252 bytes.
    const qsizetype row = 1 + (width + 7) / 8;
    const QByteArray idat = deflated(QByteArray(row * qsizetype(height), 0));
    // After the two dimensions come bit depth 1, colour type 0 (grey), and zeros for compression,
    // filter and interlace. The explicit length 5 is needed because the literal contains NULs, at
    // which the plain constructor would stop.
    const QByteArray ihdr = be32(width) + be32(height) + QByteArray("\x01\x00\x00\x00\x00", 5);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr) + pngChunk("IDAT", idat) + pngChunk("IEND", {});
}

QByteArray exifOrientation(quint16 value)
{
    // Big-endian TIFF: one IFD0 entry, tag 0x0112 SHORT = value.
    return QByteArray("Exif\0\0", 6) + QByteArray("MM\0*", 4) + be32(8) + be16(1) + be16(0x0112) + be16(3) + be32(1)
        + be16(value) + be16(0) + be32(0);
}

// Returns void because the ASSERT macros return from the enclosing function. They leave only this
// helper, so the calling test carries on and its later checks run against a fixture that may not
// exist.
void convert(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("convert"), arguments);
    ASSERT_TRUE(process.waitForFinished(30000)) << "ImageMagick's convert is needed for these fixtures";
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
}

// Keeps the given order and any repeats, which lets tests hand the service unsorted and duplicate
// input.
std::vector<QUrl> urlsOf(const TempDir& dir, std::initializer_list<const char*> names)
{
    std::vector<QUrl> urls;
    for (const char* name : names)
        urls.push_back(fileUrl(dir.file(QLatin1String(name))));
    return urls;
}

// Lists assets only, in result order; files that ended as issues do not appear.
QStringList namesOf(const AssetLensResult& result)
{
    QStringList names;
    for (const AssetInspection& asset : result.assets)
        names << urlName(asset.url);
    return names;
}

// Turns an error Result into a test failure plus an empty result, so a caller that asserts on
// sizes stops there. Tests that expect an error, such as the cancellation test, call inspect()
// directly.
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

// Decodes the preview to measure it. Without a preview the size is the default QSize, which is
// invalid and equals none of the sizes the tests expect.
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

    // Five URLs name four files, a.png twice. The expected order is by character value: "B" sorts
    // before "a", and "icon10" before "icon2" because '1' is less than '2', so neither case
    // folding nor numeric sorting is applied.
    const std::vector<QUrl> four = urlsOf(dir, {"icon2.png", "a.png", "icon10.png", "B.png", "a.png"});
    const AssetLensResult ordered = inspected(service, four);
    EXPECT_EQ(namesOf(ordered),
              (QStringList{QStringLiteral("B.png"), QStringLiteral("a.png"), QStringLiteral("icon10.png"),
                           QStringLiteral("icon2.png")}));
    EXPECT_FALSE(ordered.truncated);
    EXPECT_EQ(ordered.assets[1].url, four[1]);

    // A limit of 0 is treated as 1: the first file in order is still inspected and the other three
    // make the run truncated.
    const AssetLensResult one = inspected(service, four, 0);
    EXPECT_EQ(namesOf(one), QStringList{QStringLiteral("B.png")});
    EXPECT_TRUE(one.truncated);

    // 61 names at limit 60: the first 60 in scalar order; 60 names: all of them.
    std::vector<QUrl> many;
    // None of these files exist, so each one taken ends as an issue; the limit therefore counts
    // files tried and not only successes. Padding to two digits makes name order match number
    // order.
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

    // Logical size is pixels divided by the density scale, without rounding: 101 / 2 stays 50.5.
    // Halves are exact in a double, so plain equality is enough.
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
    // An iCCP chunk starts with a profile name, here "P", then its NUL and a zero compression
    // method, followed by the deflated profile. The name reported must come from inside the
    // profile, so "P" is deliberately not an expected value.
    const auto iccp = [](const QByteArray& profile) { return pngChunk("iCCP", QByteArray("P\0\0", 3) + deflated(profile)); };
    writeFile(dir.file("icc2.png"), withPngChunk(rgba, iccp(iccProfile(QStringLiteral("Studio Display"), false))));
    writeFile(dir.file("icc4.png"), withPngChunk(rgba, iccp(iccProfile(QStringLiteral("Wide Gamut \u00fc"), true))));
    const QByteArray profile = iccProfile(QStringLiteral("Print Proof"), false);
    const QByteArray tag("ICC_PROFILE\0", 12);
    // The profile is split at byte 100, inside its 128-byte header, so neither piece can be read
    // alone. The two bytes after the tag are the piece's number and the total. Piece 2 is inserted
    // first because the next insertion lands in front of it, leaving the pieces in order 1, 2 in
    // the file.
    QByteArray split = withJpegSegment(jpeg, 0xE2, tag + "\x02\x02" + profile.mid(100));
    split = withJpegSegment(split, 0xE2, tag + "\x01\x02" + profile.left(100));
    writeFile(dir.file("icc.jpg"), split);
    writeFile(dir.file("turned.jpg"), withJpegSegment(jpeg, 0xE1, exifOrientation(6)));
    // Fill bytes before the first marker, across several blocks of the header reader.
    const QByteArray turnedJpeg = withJpegSegment(jpeg, 0xE1, exifOrientation(6));
    writeFile(dir.file("filled.jpg"), turnedJpeg.left(2) + QByteArray(20001, char(0xFF)) + turnedJpeg.mid(2));
    // A transparent canvas with one red point, written as a palette PNG. It checks that
    // transparency held in a palette still counts as alpha and that the model is reported as RGB.
    convert({QStringLiteral("-size"), QStringLiteral("6x6"), QStringLiteral("xc:none"), QStringLiteral("-fill"),
             QStringLiteral("red"), QStringLiteral("-draw"), QStringLiteral("point 1,1"), QStringLiteral("PNG8:") + dir.file("palette.png")});
    convert({QStringLiteral("-size"), QStringLiteral("8x8"), QStringLiteral("xc:red"), QStringLiteral("-colorspace"),
             QStringLiteral("CMYK"), dir.file("cmyk.jpg")});
    convert({QStringLiteral("-delay"), QStringLiteral("10"), QStringLiteral("-size"), QStringLiteral("4x4"),
             QStringLiteral("xc:red"), QStringLiteral("xc:green"), QStringLiteral("xc:blue"), dir.file("anim.gif")});

    // An empty optional is an expectation too: the service must leave that field unset. The GIF
    // row expects this for alpha, model, depth, profile and orientation, with only the frame count
    // of 3 given.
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
    // Results come back in path order, not in the order of the table, so they are looked up by
    // name. The count() check must come before operator[], which would insert a blank inspection
    // for a missing file.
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
    // The reported pixel size is the stored one; only the preview has the orientation applied, so
    // 64 × 32 gives a preview of 32 × 64.
    EXPECT_EQ(byName[QStringLiteral("turned.jpg")].pixelWidth, 64);
    EXPECT_EQ(turned, QSize(32, 64));
    EXPECT_EQ(previewSize(byName[QStringLiteral("plain.jpg")]), QSize(64, 32));
}

TEST(AssetLens, BudgetsAndPreviewLimits)
{
    TempDir dir;
    // The extension says PNG but the content is text, so a suffix alone must not be enough for the
    // file to count as an image.
    writeFile(dir.file("notes.png"), "These are not the pixels you are looking for.\n");
    const QByteArray jpeg = encoded(filled(QImage::Format_RGB32, 16, 16), "jpeg");
    writeFile(dir.file("xmp.jpg"),
              withJpegSegment(jpeg, 0xE1, QByteArray("http://ns.adobe.com/xap/1.0/\0", 29) + QByteArray(60000, ' ')));
    // This local hides the noise() helper for the rest of the test. Unlike the helper, it keeps
    // random alpha, so all four bytes of each pixel resist compression and the file stays near 256
    // KB.
    QImage noise(256, 256, QImage::Format_ARGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, random.generate());
    writeFile(dir.file("noise.png"), encoded(noise, "png"));
    writeFile(dir.file("wide.png"), bilevelPng(30000, 10));
    // 10000 × 10000 is exactly 100,000,000 pixels and must still get a preview; over.png adds one
    // column, 100,010,000 pixels, and must not. Both files are small on disk, so the read budget
    // is not what separates them.
    writeFile(dir.file("square.png"), bilevelPng(10000, 10000));
    writeFile(dir.file("over.png"), bilevelPng(10001, 10000));
    const AssetLensService service;

    const AssetLensResult text = inspected(service, urlsOf(dir, {"notes.png"}));
    ASSERT_EQ(text.issues.size(), 1u);
    EXPECT_EQ(text.issues[0].message, AssetLensService::noMetadataText());

    // Qt's JPEG reader asks for 4 KiB at a time: 16 KiB ends inside the 60 KB segment.
    const AssetLensResult header = inspected(service, urlsOf(dir, {"xmp.jpg"}), 60, 16 * 1024);
    // Running out of budget before the metadata is read makes the file an issue. The same file
    // succeeds below with the default budget, which shows that the segment itself is acceptable.
    ASSERT_EQ(header.issues.size(), 1u);
    EXPECT_EQ(header.issues[0].message, AssetLensService::budgetExceededText());
    EXPECT_EQ(inspected(service, urlsOf(dir, {"xmp.jpg"})).assets.size(), 1u);

    // The header fits in 8 KiB, the 256 KB of pixels do not.
    const AssetLensResult headerOnly = inspected(service, urlsOf(dir, {"noise.png"}), 60, 8 * 1024);
    // Running out later, while decoding pixels, is milder: the file is still an asset with its
    // dimensions and only the preview is absent.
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
    // wide.png has only 300,000 pixels, so its total cannot be what rules out a preview. Scaled to
    // 640 wide it would be about 0.2 pixels high.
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
    // The link and shot.png.part both lead to valid PNG data, so they can only be refused for what
    // they are and how they are named. The link target is relative and resolves within the link's
    // own directory.
    ASSERT_EQ(::symlink("real.png", QFile::encodeName(dir.file("link.png")).constData()), 0);
    writeFile(dir.file("shot.png.part"), png);
    const AssetLensResult refused = inspected(AssetLensService(), urlsOf(dir, {"folder.png", "link.png", "shot.png.part"}));
    ASSERT_EQ(refused.issues.size(), 3u);
    for (const ScanIssue& issue : refused.issues)
        EXPECT_EQ(issue.message, QStringLiteral("Only a complete, local regular file can be inspected."));

    // Each row changes real.png in a different way while it is being read, and each has its own
    // message. Appending keeps the same file but alters its size; renaming puts another file with
    // identical bytes at the path, which comparing content would not reveal.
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
        // Restores the file for each row, since the one before may have left it with extra bytes.
        writeFile(dir.file("real.png"), png);
        bool changed = false;
        // The callback runs for each read, so the flag limits the change to the first one.
        // Repeating it would append again or replace the file again.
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

// Every file is read on its own while others are: held before it opens until every other file
// has ended, the first file ends last, and the run still answers in path order with what each
// file gives when inspected alone.
TEST(AssetLens, FilesReadAtOnceAnswerInPathOrder)
{
    TempDir dir;
    writeFile(dir.file("a.png"), encoded(noise(40, 30, 1), "png"));
    writeFile(dir.file("b.png"), "not an image\n");
    writeFile(dir.file("c.jpg"), encoded(noise(24, 16, 2), "jpeg"));
    makeDir(dir.file("e.png"));
    writeFile(dir.file("f.png"), encoded(noise(50, 10, 3), "png"));
    writeFile(dir.file("g.png"), encoded(noise(12, 60, 4), "png"));
    writeFile(dir.file("h.png"), "not an image either\n");
    const std::vector<QUrl> urls = urlsOf(dir, {"h.png", "g.png", "f.png", "e.png", "d.png", "c.jpg", "b.png", "a.png"});

    // With a single worker, holding a.png would leave nobody to finish the other files, so the
    // wait and the check on it are skipped in that case.
    const bool several = AssetLensService::workerCount() > 1;
    std::mutex mutex;
    std::condition_variable endings;
    std::size_t ended = 0;
    std::optional<bool> firstHeldUntilOthersEnded;
    // One mutex guards ended, firstHeldUntilOthersEnded and threads, because both callbacks may
    // run on several workers at once.
    std::set<std::thread::id> threads;
    AssetLensService::RunSeams seams;
    seams.started = [&](const QUrl& url) {
        std::unique_lock lock(mutex);
        threads.insert(std::this_thread::get_id());
        // wait_for() releases the mutex while it sleeps, which lets the other workers enter their
        // callbacks. It returns the predicate's value, so true means all seven others ended and
        // false means 60 seconds passed first. Files that end as issues must be counted as well,
        // or seven is never reached.
        if (urlName(url) == QLatin1String("a.png") && several)
            firstHeldUntilOthersEnded =
                endings.wait_for(lock, std::chrono::seconds(60), [&] { return ended == urls.size() - 1; });
    };
    seams.ended = [&](std::size_t count) {
        std::lock_guard lock(mutex);
        ended = count;
        endings.notify_all();
    };
    const AssetLensResult together = inspected(AssetLensService({}, seams), urls);

    // Builds the expected answer by inspecting each file in a run of its own and joining the
    // results in name order. Each run must give exactly one asset or one issue, so no file can
    // vanish or be reported twice.
    AssetLensResult alone;
    for (const char* name : {"a.png", "b.png", "c.jpg", "d.png", "e.png", "f.png", "g.png", "h.png"}) {
        const AssetLensResult one = inspected(AssetLensService(), urlsOf(dir, {name}));
        ASSERT_EQ(one.assets.size() + one.issues.size(), 1u) << name;
        alone.assets.insert(alone.assets.end(), one.assets.begin(), one.assets.end());
        alone.issues.insert(alone.issues.end(), one.issues.begin(), one.issues.end());
    }
    EXPECT_EQ(namesOf(together), (QStringList{QStringLiteral("a.png"), QStringLiteral("c.jpg"), QStringLiteral("f.png"),
                                              QStringLiteral("g.png")}));
    EXPECT_TRUE(together.assets == alone.assets);
    EXPECT_EQ(together.issues, alone.issues);
    ASSERT_EQ(together.issues.size(), 4u);
    EXPECT_EQ(together.issues[0].message, AssetLensService::noMetadataText());
    EXPECT_EQ(urlName(together.issues[3].url), QStringLiteral("h.png"));
    EXPECT_EQ(together.assets[0].pixelWidth, 40);
    EXPECT_TRUE(together.assets[0].thumbnailPNG.has_value());

    EXPECT_GE(AssetLensService::workerCount(), 1);
    EXPECT_LE(int(threads.size()), AssetLensService::workerCount());
    if (several) {
        // The optional is still empty if a.png never reached its callback, and that also fails
        // this comparison.
        EXPECT_EQ(firstHeldUntilOthersEnded, true);
    }
}

// Files past the limit are never opened, and each file read at once with others has the
// whole budget to itself: one that fits one file's reads exactly serves every file.
TEST(AssetLens, LimitAndBudgetHoldForFilesReadAtOnce)
{
    TempDir dir;
    std::vector<QUrl> urls;
    for (int i = 0; i < 9; ++i) {
        const QString name = QStringLiteral("n%1.png").arg(i);
        writeFile(dir.file(name), encoded(noise(48, 48, quint32(10 + i)), "png"));
        urls.push_back(fileUrl(dir.file(name)));
    }
    qint64 asked = 0;
    // Adds up the bytes requested for n0.png alone, which gives the smallest useful budget for a
    // file of this kind.
    const AssetLensService measuring([&](const QUrl&, qint64, qint64 count) { asked += count; });
    ASSERT_EQ(inspected(measuring, {urls[0]}).assets.size(), 1u);
    // Budgets under 1,024 are raised to 1,024, so a smaller total would not test the budget that
    // is passed below.
    ASSERT_GT(asked, 1024);

    std::mutex mutex;
    std::set<QString> read;
    const AssetLensService service([&](const QUrl& url, qint64, qint64) {
        std::lock_guard lock(mutex);
        read.insert(urlName(url));
    });
    // The 64 spare bytes allow for small differences between the encoded files, since only the
    // first was measured. If the budget were shared among the six files, it would run out early
    // and previews would be missing.
    const AssetLensResult result = inspected(service, urls, 6, asked + 64);
    EXPECT_TRUE(result.truncated);
    EXPECT_TRUE(result.issues.empty());
    ASSERT_EQ(result.assets.size(), 6u);
    for (size_t i = 0; i < result.assets.size(); ++i) {
        EXPECT_EQ(result.assets[i].url, urls[i]);
        EXPECT_EQ(previewSize(result.assets[i]), QSize(48, 48)) << i;
    }
    for (const char* name : {"n6.png", "n7.png", "n8.png"})
        EXPECT_FALSE(read.count(QLatin1String(name))) << name;
}

// Cancelling: nothing starts after it, and the run answers only when the cancel came while
// its final file was the only one left (that file, refused its reads, is then an issue). The
// files after the first n wait at their start for the cancel, so exactly n end before it.
TEST(AssetLens, CancellationStopsTakingFiles)
{
    TempDir dir;
    const QByteArray png = encoded(filled(QImage::Format_ARGB32, 8, 8), "png");
    std::vector<QUrl> urls;
    for (int i = 0; i < 12; ++i) {
        const QString name = QStringLiteral("p%1.png").arg(i, 2, 10, QLatin1Char('0'));
        writeFile(dir.file(name), png);
        urls.push_back(fileUrl(dir.file(name)));
    }
    // Handed over in reverse, so the order in which files are taken must come from the service's
    // own sorting.
    const std::vector<QUrl> given(urls.rbegin(), urls.rend());

    struct Row {
        const char* what;
        int cancelAfterEnded;  // -1: before the run
    };
    for (const Row row : {Row{"before the run", -1}, Row{"after three ended", 3}, Row{"while the last two are read", 10},
                          Row{"while the final file is read", 11}}) {
        SCOPED_TRACE(row.what);
        CancellationFlag cancellation;
        if (row.cancelAfterEnded < 0)
            cancellation.cancel();
        std::mutex mutex;
        std::condition_variable cancelled;
        std::set<int> started;
        AssetLensService::RunSeams seams;
        seams.started = [&](const QUrl& url) {
            std::unique_lock lock(mutex);
            // Takes the two digits from the name, so "p07.png" gives 7, which is also the file's
            // position in path order.
            const int index = urlName(url).mid(1, 2).toInt();
            started.insert(index);
            if (row.cancelAfterEnded >= 0 && index >= row.cancelAfterEnded)
                cancelled.wait_for(lock, std::chrono::seconds(60), [&] { return cancellation.isCancelled(); });
        };
        seams.ended = [&](std::size_t ended) {
            if (int(ended) != row.cancelAfterEnded)
                return;
            // Cancelling under the mutex matters: otherwise a waiter could test the flag, miss the
            // notification before it falls asleep, and sleep on until the timeout.
            std::lock_guard lock(mutex);
            cancellation.cancel();
            cancelled.notify_all();
        };
        Result<AssetLensResult> result = AssetLensService({}, seams).inspect(given, 60, viewBudget, cancellation);

        if (row.cancelAfterEnded != 11) {
            ASSERT_FALSE(result.ok());
            EXPECT_TRUE(result.error().isCancelled());
            // Files are taken in path order; at the cancel at most one per worker was unended.
            const int taken = std::max(row.cancelAfterEnded, 0) + AssetLensService::workerCount();
            for (int index : started)
                EXPECT_LT(index, taken);
            if (row.cancelAfterEnded < 0) {
                EXPECT_TRUE(started.empty());
            }
            continue;
        }
        // Only the last row gets here: p00 to p10 are complete assets, and p11, held until the
        // cancel, is the single issue.
        ASSERT_TRUE(result.ok());
        ASSERT_EQ(result->assets.size(), 11u);
        EXPECT_EQ(result->assets.back().url, urls[10]);
        ASSERT_EQ(result->issues.size(), 1u);
        EXPECT_EQ(result->issues[0].url, urls[11]);
        EXPECT_EQ(result->issues[0].message, AssetLensService::noMetadataText());
    }
}
