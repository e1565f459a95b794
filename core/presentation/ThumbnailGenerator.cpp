#include "presentation/ThumbnailGenerator.h"

#include <QCoreApplication>

#include "common/FileUrl.h"
#include "platform/UniqueFd.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QHash>
#include <QPromise>

#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dozi {

namespace {

// The regular file at `path` (a final link followed), opened only when the descriptor is
// still the file that was looked at; an invalid descriptor otherwise.
UniqueFd openRegularFile(const QByteArray& path, struct stat* status)
{
    if (::stat(path.constData(), status) != 0 || !S_ISREG(status->st_mode)
        || status->st_size > ThumbnailGenerator::largestFile)
        return UniqueFd();
    UniqueFd fd(::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat opened;
    if (!fd || ::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_dev != status->st_dev
        || opened.st_ino != status->st_ino || opened.st_size > ThumbnailGenerator::largestFile)
        return UniqueFd();
    return fd;
}

bool isIndexed(QImage::Format format)
{
    return format == QImage::Format_Mono || format == QImage::Format_MonoLSB || format == QImage::Format_Indexed8;
}

QImage fitted(QImage image, int pixels)
{
    if (image.isNull())
        return image;
    // Indexed pictures (a PNG of one colour is 1-bit) stay indexed when Qt scales them and come
    // out dithered against black: they are made true-colour first.
    if (isIndexed(image.format()))
        image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                              : QImage::Format_RGB32);
    if (image.width() <= pixels && image.height() <= pixels)
        return image;
    return image.scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// Decodes straight at the size asked for where the format can (JPEG decodes at a fraction
// of its size); Qt's allocation limit stays as it is.
QImage decode(int fd, int pixels)
{
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return QImage();
    QImageReader reader(&file);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // An indexed picture is read whole: scaled while read it would stay indexed and come out
    // dithered; `fitted` makes it true-colour before it scales it.
    if (size.isValid() && (size.width() > pixels || size.height() > pixels) && !isIndexed(reader.imageFormat()))
        reader.setScaledSize(size.scaled(pixels, pixels, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    return fitted(reader.read(), pixels);
}

// The tEXt entries of a PNG file that come before its image data. (Qt's PNG reader splits
// keys at ":", so it cannot give "Thumb::URI".)
QHash<QByteArray, QByteArray> pngTexts(int fd)
{
    QHash<QByteArray, QByteArray> texts;
    char signature[8];
    if (::pread(fd, signature, 8, 0) != 8 || std::memcmp(signature, "\x89PNG\r\n\x1a\n", 8) != 0)
        return texts;
    constexpr quint32 largestText = 64 * 1024;
    off_t offset = 8;
    for (int chunk = 0; chunk < 64; ++chunk) {
        uchar header[8];
        if (::pread(fd, header, 8, offset) != 8)
            break;
        const quint32 length =
            (quint32(header[0]) << 24) | (quint32(header[1]) << 16) | (quint32(header[2]) << 8) | header[3];
        const QByteArray type(reinterpret_cast<const char*>(header + 4), 4);
        if (type == "IDAT" || type == "IEND" || length > largestText)
            break;
        if (type == "tEXt") {
            QByteArray data(qsizetype(length), Qt::Uninitialized);
            if (::pread(fd, data.data(), length, offset + 8) != ssize_t(length))
                break;
            const qsizetype separator = data.indexOf('\0');
            if (separator > 0)
                texts.insert(data.left(separator), data.mid(separator + 1));
        }
        offset += 12 + off_t(length);
    }
    return texts;
}

QString cacheHome()
{
    const QString configured = QString::fromLocal8Bit(qgetenv("XDG_CACHE_HOME"));
    if (QDir::isAbsolutePath(configured))
        return configured;
    return QDir::homePath() + QStringLiteral("/.cache");
}

// A current thumbnail from the desktop's shared cache, read only: the smallest size that is
// not below the pixels asked for, then the larger ones.
QImage sharedCacheThumbnail(const QByteArray& path, const struct stat& status, int pixels)
{
    static const std::pair<const char*, int> folders[] = {
        {"normal", 128}, {"large", 256}, {"x-large", 512}, {"xx-large", 1024}};
    // The cache names an item by its URI, which holds a path that is not UTF-8 byte for byte.
    const QByteArray uri = isValidUtf8(path) ? QUrl::fromLocalFile(QString::fromUtf8(path)).toEncoded()
                                             : fileUrlFromBytes(path).toEncoded();
    const QString name =
        QString::fromLatin1(QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex()) + QStringLiteral(".png");
    const QByteArray mtime = QByteArray::number(qint64(status.st_mtim.tv_sec));
    const QString root = cacheHome() + QStringLiteral("/thumbnails/");
    for (const auto& [folder, side] : folders) {
        if (side < pixels)
            continue;
        struct stat thumbStatus;
        const QByteArray thumbPath = (root + QLatin1String(folder) + QLatin1Char('/') + name).toLocal8Bit();
        UniqueFd fd = openRegularFile(thumbPath, &thumbStatus);
        if (!fd)
            continue;
        const QHash<QByteArray, QByteArray> texts = pngTexts(fd.get());
        if (texts.value("Thumb::URI") != uri || texts.value("Thumb::MTime") != mtime)
            continue;
        QImage image = decode(fd.get(), pixels);
        if (!image.isNull())
            return image;
    }
    return QImage();
}

} // namespace

ThumbnailGenerator& ThumbnailGenerator::shared()
{
    static ThumbnailGenerator* generator = [] {
        auto* made = new ThumbnailGenerator;
        // A decode still running while the process ends would use what exit tears down.
        qAddPostRoutine([] {
            shared().pool_.clear();
            shared().pool_.waitForDone();
        });
        return made;
    }();
    return *generator;
}

ThumbnailGenerator::ThumbnailGenerator() { pool_.setMaxThreadCount(threadCount); }

ThumbnailGenerator::~ThumbnailGenerator() { pool_.waitForDone(); }

QFuture<QImage> ThumbnailGenerator::generate(const QUrl& url, int pixels)
{
    return runOnFileSystem(lanes_, url, CancellationFlag(),
                           [path = pathBytes(url), pixels] { return thumbnail(path, pixels); });
}

QImage ThumbnailGenerator::thumbnail(const QByteArray& path, int pixels)
{
    if (pixels < 1 || path.contains('\0'))
        return QImage();
    struct stat status;
    UniqueFd fd = openRegularFile(path, &status);
    if (!fd)
        return QImage();
    QImage cached = sharedCacheThumbnail(path, status, pixels);
    if (!cached.isNull())
        return cached;
    return decode(fd.get(), pixels);
}

} // namespace dozi
