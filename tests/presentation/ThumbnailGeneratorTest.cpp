// The generator on real files: images written by the test, special files and the desktop's
// shared thumbnail cache in the temporary home.
#include "PresentationTestSupport.h"
#include "support/TempDir.h"

#include "common/FileUrl.h"
#include "presentation/ThumbnailGenerator.h"

#include <QCryptographicHash>
#include <QDir>
#include <QImageWriter>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dozi {
namespace {

using test::TempDir;

void writeImage(const QString& path, QSize size, const char* format)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = qRgb(x * 255 / size.width(), y * 255 / size.height(), 128);
    }
    QImageWriter writer(path, format);
    ASSERT_TRUE(writer.write(image)) << writer.errorString().toStdString();
}

// Adds an EXIF block holding only an orientation after the JPEG's JFIF header, as cameras
// write it. (ImageMagick 6 writes no EXIF block for an image that has none.)
void addExifOrientation(const QString& path, quint16 orientation)
{
    QByteArray jpeg = test::readFile(path);
    ASSERT_TRUE(jpeg.startsWith("\xff\xd8\xff\xe0"));
    const int app0End = 4 + ((uchar(jpeg[4]) << 8) | uchar(jpeg[5]));
    QByteArray tiff("II*\0\x08\0\0\0", 8);
    tiff += QByteArray("\x01\0", 2);                          // one entry
    tiff += QByteArray("\x12\x01\x03\0\x01\0\0\0", 8);     // Orientation, SHORT, count 1
    tiff += char(orientation & 0xff);
    tiff += char(orientation >> 8);
    tiff += QByteArray("\0\0\0\0\0\0", 6);                  // padding, no next directory
    const QByteArray body = QByteArray("Exif\0\0", 6) + tiff;
    const int length = int(body.size()) + 2;
    QByteArray app1("\xff\xe1", 2);
    app1 += char(length >> 8);
    app1 += char(length & 0xff);
    jpeg.insert(app0End, app1 + body);
    test::writeFile(path, jpeg);
}

quint32 crc32(const QByteArray& bytes)
{
    quint32 crc = 0xffffffffu;
    for (const char byte : bytes) {
        crc ^= uchar(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

QByteArray bigEndian(quint32 value)
{
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = char(value >> (24 - 8 * i));
    return bytes;
}

// Adds tEXt entries after the PNG's header chunk, as the desktop's thumbnailers write them
// (Qt's PNG writer splits keys at ":").
void addPngTexts(const QString& path, const QList<std::pair<QByteArray, QByteArray>>& texts)
{
    QByteArray png = test::readFile(path);
    constexpr int headerEnd = 8 + 12 + 13;
    QByteArray chunks;
    for (const auto& [key, text] : texts) {
        const QByteArray body = "tEXt" + key + '\0' + text;
        chunks += bigEndian(quint32(body.size() - 4)) + body + bigEndian(crc32(body));
    }
    png.insert(headerEnd, chunks);
    test::writeFile(path, png);
}

QImage thumbnail(const QString& path, int pixels) { return ThumbnailGenerator::thumbnail(path.toLocal8Bit(), pixels); }

TEST(ThumbnailGenerator, DecodesAtTheSizeAskedForAndUpright)
{
    TempDir dir;
    writeImage(dir.file(QStringLiteral("large.jpg")), QSize(4000, 3000), "jpeg");
    const QImage large = thumbnail(dir.file(QStringLiteral("large.jpg")), 256);
    ASSERT_FALSE(large.isNull());
    EXPECT_EQ(std::max(large.width(), large.height()), 256);
    EXPECT_GT(large.width(), large.height());

    writeImage(dir.file(QStringLiteral("small.png")), QSize(40, 30), "png");
    EXPECT_EQ(thumbnail(dir.file(QStringLiteral("small.png")), 256).size(), QSize(40, 30));  // never enlarged

    // Stored sideways with an orientation tag that turns it upright.
    const QString rotated = dir.file(QStringLiteral("rotated.jpg"));
    writeImage(rotated, QSize(400, 200), "jpeg");
    addExifOrientation(rotated, 6);
    EXPECT_EQ(thumbnail(rotated, 256).size(), QSize(128, 256));
}

TEST(ThumbnailGenerator, IndexedPicturesComeOutInTheirColours)
{
    // A picture of one colour is written as a 1-bit palette PNG: Qt keeps such pictures
    // indexed when it scales them and dithers them against black.
    TempDir dir;
    const QRgb red = qRgb(200, 40, 40);
    for (const int side : {96, 400}) {
        QImage mono(side, side, QImage::Format_Mono);
        mono.setColorTable({red});
        mono.fill(0);
        const QString path = dir.file(QStringLiteral("red%1.png").arg(side));
        ASSERT_TRUE(mono.save(path, "png"));
        const QImage shown = thumbnail(path, 96);
        ASSERT_EQ(shown.size(), QSize(96, 96)) << side;
        // Drawn smaller still, as a list row does.
        const QImage row = shown.scaled(36, 36, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        for (const QImage& image : {shown, row})
            for (const QPoint at : {QPoint(0, 0), QPoint(image.width() / 2, image.height() / 2), QPoint(1, 2)})
                EXPECT_EQ(image.pixel(at), red) << side << " " << image.width() << " at " << at.x() << "," << at.y();
    }
}

TEST(ThumbnailGenerator, SpecialAndOversizedFilesAreNeverRead)
{
    TempDir dir;
    const QString fifo = dir.file(QStringLiteral("pipe.png"));
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    test::symlinkTo(QStringLiteral("/dev/zero"), dir.file(QStringLiteral("zero.jpg")));
    const QString sparse = dir.file(QStringLiteral("huge.png"));
    {
        const int fd = ::open(sparse.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, qint64(300) << 20), 0);
        ::close(fd);
    }
    test::writeFile(dir.file(QStringLiteral(".png")), "not an image at all\n");
    writeImage(dir.file(QStringLiteral("real.png")), QSize(64, 48), "png");

    ThumbnailGenerator generator;
    // More special files than the pool has threads: none may hold a thread.
    std::vector<QFuture<QImage>> specials;
    for (int round = 0; round < 3; ++round) {
        for (const char* name : {"pipe.png", "zero.jpg", "huge.png", ".png"})
            specials.push_back(generator.generate(dir.url(QString::fromLatin1(name)), 128));
    }
    QFuture<QImage> real = generator.generate(dir.url(QStringLiteral("real.png")), 128);
    ASSERT_TRUE(test::spinUntil([&] { return real.isFinished(); }));
    EXPECT_EQ(real.result().size(), QSize(64, 48));
    for (QFuture<QImage>& special : specials) {
        ASSERT_TRUE(test::spinUntil([&] { return special.isFinished(); }));
        EXPECT_TRUE(special.result().isNull());
    }
}

class SharedThumbnailCache : public ::testing::Test {
protected:
    SharedThumbnailCache()
    {
        cacheHome_ = QDir::homePath() + QStringLiteral("/.cache");
        qputenv("XDG_CACHE_HOME", cacheHome_.toLocal8Bit());
        test::writeFile(clip_, QByteArray(4096, 'v'));
        struct stat status;
        ::stat(clip_.toLocal8Bit().constData(), &status);
        mtime_ = QString::number(qint64(status.st_mtim.tv_sec));
        uri_ = QString::fromLatin1(QUrl::fromLocalFile(clip_).toEncoded());
        QDir().mkpath(cacheHome_ + QStringLiteral("/thumbnails/normal"));
    }
    ~SharedThumbnailCache() override
    {
        test::removeTree(cacheHome_ + QStringLiteral("/thumbnails"));
        qunsetenv("XDG_CACHE_HOME");
    }

    void writeThumbnail(const QString& uri, const QString& mtime)
    {
        const QByteArray md5 = QCryptographicHash::hash(uri_.toLatin1(), QCryptographicHash::Md5).toHex();
        const QString path =
            cacheHome_ + QStringLiteral("/thumbnails/normal/") + QString::fromLatin1(md5) + QStringLiteral(".png");
        writeImage(path, QSize(128, 72), "png");
        addPngTexts(path, {{"Thumb::URI", uri.toLatin1()}, {"Thumb::MTime", mtime.toLatin1()}});
    }

    TempDir dir_;
    QString cacheHome_;
    QString clip_ = dir_.file(QStringLiteral("clip.mp4"));
    QString mtime_;
    QString uri_;
};

TEST_F(SharedThumbnailCache, ACurrentThumbnailIsUsed)
{
    writeThumbnail(uri_, mtime_);
    EXPECT_EQ(thumbnail(clip_, 128).size(), QSize(128, 72));
    EXPECT_EQ(thumbnail(clip_, 100).size(), QSize(100, 56));
    // Larger than any size the cache keeps at or above: not used.
    EXPECT_TRUE(thumbnail(clip_, 2048).isNull());
}

TEST_F(SharedThumbnailCache, AStaleOrForeignThumbnailIsNot)
{
    writeThumbnail(uri_, QString::number(mtime_.toLongLong() - 10));
    EXPECT_TRUE(thumbnail(clip_, 128).isNull());
    writeThumbnail(QStringLiteral("file:///elsewhere/clip.mp4"), mtime_);
    EXPECT_TRUE(thumbnail(clip_, 128).isNull());
}

} // namespace
} // namespace dozi
