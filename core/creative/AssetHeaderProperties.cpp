/*
 * Reads colour model, bit depth, alpha, orientation and colour profile name from the headers of a
 * PNG or JPEG without decoding its pixels. read() picks the parser by the file's first bytes; the
 * parser walks chunks or segments through a HeaderWindow and passes embedded profiles and Exif
 * blocks to iccDescription() and exifOrientation(). Damaged or cut-off input is not reported as an
 * error: the walk ends and the properties found so far are kept.
 */
#include "creative/AssetHeaderProperties.h"

#include <QStringDecoder>

#include <zlib.h>

#include <algorithm>
#include <map>

namespace dozi {

namespace {

quint32 be32(const QByteArray& b, qsizetype at)
{
    // Each byte passes through quint8 because a plain char may be signed: 0xFF would widen to -1
    // and set all the higher bits. The caller makes sure that four bytes exist at `at`.
    return (quint32(quint8(b[at])) << 24) | (quint32(quint8(b[at + 1])) << 16) | (quint32(quint8(b[at + 2])) << 8)
        | quint32(quint8(b[at + 3]));
}

quint16 be16(const QByteArray& b, qsizetype at) { return quint16((quint8(b[at]) << 8) | quint8(b[at + 1])); }

// The parsers' reads, served from one block read ahead: walking a file a byte at a time (a
// JPEG's fill bytes) then costs one device read, and one charge to the file's budget, per
// block rather than per byte. A block the budget no longer covers gives way to a read of
// exactly what was asked, so the budget allows what it allowed before.
class HeaderWindow {
public:
    static constexpr qint64 blockSize = 4096;

    explicit HeaderWindow(QIODevice& device) : device_(device) {}

    // Exactly `count` bytes at `position`, or nothing.
    std::optional<QByteArray> readAt(qint64 position, qint64 count)
    {
        if (!cover(position, count))
            return std::nullopt;
        return block_.mid(position - start_, count);
    }

    std::optional<quint8> byteAt(qint64 position)
    {
        if (!cover(position, 1))
            return std::nullopt;
        return quint8(block_[position - start_]);
    }

private:
    bool cover(qint64 position, qint64 count)
    {
        if (count < 0 || position < 0)
            return false;
        // Served from memory when the whole range lies in the block; a range that only overlaps it
        // is read anew from `position`.
        if (position >= start_ && position + count <= start_ + block_.size())
            return true;
        // Reads ahead a block, but not past the device's end and never less than was asked. With
        // 2000 bytes left and 8 wanted, it asks for 2000.
        const qint64 ahead = std::min(std::max(count, blockSize), std::max(device_.size() - position, count));
        return load(position, ahead, count) || (ahead > count && load(position, count, count));
    }

    bool load(qint64 position, qint64 size, qint64 needed)
    {
        if (!device_.seek(position))
            return false;
        QByteArray bytes = device_.read(size);
        if (bytes.size() < needed)
            return false;
        // Replaced only after a read that was long enough, so a failed one leaves the earlier
        // block and its position matching and usable.
        start_ = position;
        block_ = std::move(bytes);
        return true;
    }

    QIODevice& device_;
    qint64 start_ = 0;
    QByteArray block_;
};

// A zlib stream inflated to at most `limit` bytes; nothing when it is damaged or larger.
std::optional<QByteArray> inflateBounded(const QByteArray& compressed, qint64 limit)
{
    // Output is collected in 16 KiB steps and checked after each, so a small stream that expands
    // hugely is dropped at most one step beyond `limit`.
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return std::nullopt;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.constData()));
    stream.avail_in = uInt(compressed.size());
    QByteArray out;
    char chunk[16384];
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(chunk);
        stream.avail_out = sizeof chunk;
        status = inflate(&stream, Z_NO_FLUSH);
        out.append(chunk, qsizetype(sizeof chunk - stream.avail_out));
        if (out.size() > limit || (status == Z_BUF_ERROR && stream.avail_in == 0))
            break;
    }
    inflateEnd(&stream);
    // Only a stream that reached its own end counts; one cut short leaves the loop with another
    // status.
    if (status != Z_STREAM_END || out.size() > limit)
        return std::nullopt;
    return out;
}

void readPng(HeaderWindow& device, AssetHeaderProperties& p)
{
    // The first chunk follows the 8-byte signature.
    qint64 position = 8;
    std::optional<quint8> colourType;
    bool transparency = false;
    // The cap bounds the work on a file made of countless tiny chunks.
    for (int chunks = 0; chunks < 100000; ++chunks) {
        const std::optional<QByteArray> header = device.readAt(position, 8);
        if (!header)
            break;
        const qint64 length = be32(*header, 0);
        const QByteArray type = header->mid(4, 4);
        const qint64 data = position + 8;
        // The walk ends where the pixel data starts, so chunks placed after it are not seen.
        if (type == "IDAT" || type == "IEND")
            break;
        if (type == "IHDR" && length >= 13) {
            // Width and height fill the first 8 bytes; bit depth and colour type follow them.
            if (const std::optional<QByteArray> ihdr = device.readAt(data, 13)) {
                p.bitDepth = quint8((*ihdr)[8]);
                colourType = quint8((*ihdr)[9]);
            }
        } else if (type == "tRNS") {
            transparency = true;
        } else if (type == "iCCP" && length <= AssetHeaderProperties::largestProfile && !p.profileName) {
            if (const std::optional<QByteArray> iccp = device.readAt(data, length)) {
                const qsizetype nul = iccp->indexOf('\0');
                // The chunk holds a name, a NUL, a compression method (0 is zlib) and the stream.
                // With the name "sRGB" the NUL is at 4, the method at 5 and the stream starts at
                // 6.
                if (nul > 0 && nul + 2 <= iccp->size() && (*iccp)[nul + 1] == 0)
                    if (std::optional<QByteArray> profile =
                            inflateBounded(iccp->mid(nul + 2), AssetHeaderProperties::largestProfile))
                        p.profileName = AssetHeaderProperties::iccDescription(*profile);
            }
        } else if (type == "eXIf" && length <= AssetHeaderProperties::largestProfile && !p.orientation) {
            if (const std::optional<QByteArray> exif = device.readAt(data, length))
                p.orientation = AssetHeaderProperties::exifOrientation(*exif);
        }
        // Skips the data and the 4-byte checksum: IHDR at 8 has its data at 16 and 13 bytes of it,
        // so the next chunk is at 33.
        position = data + length + 4;
    }
    // Decided after the walk because alpha depends on both the colour type and a later tRNS chunk.
    // Type 3 is a palette of RGB colours.
    if (colourType) {
        switch (*colourType) {
        case 0:
        case 4:
            p.colorModel = QStringLiteral("Gray");
            break;
        case 2:
        case 3:
        case 6:
            p.colorModel = QStringLiteral("RGB");
            break;
        default:
            break;
        }
        p.hasAlpha = *colourType == 4 || *colourType == 6 || transparency;
    }
}

bool isStartOfFrame(quint8 marker)
{
    // 0xC4, 0xC8 and 0xCC lie within the range but do not start a frame: they are Huffman tables,
    // a reserved code and arithmetic coding conditions.
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

void readJpeg(HeaderWindow& device, AssetHeaderProperties& p)
{
    qint64 position = 2;
    std::map<int, QByteArray> iccChunks;
    int iccCount = 0;
    for (int segments = 0; segments < 100000; ++segments) {
        std::optional<QByteArray> marker = device.readAt(position, 2);
        if (!marker || quint8((*marker)[0]) != 0xFF)
            break;
        quint8 code = quint8((*marker)[1]);
        position += 2;
        // A marker may be preceded by any number of 0xFF bytes; the first other byte is its code.
        while (code == 0xFF) {  // fill bytes
            const std::optional<quint8> next = device.byteAt(position);
            if (!next)
                return;
            code = *next;
            ++position;
        }
        if (code == 0xDA || code == 0xD9)  // start of scan, end of image
            break;
        // These markers stand alone, with no length after them, so reading one would take the next
        // marker for a length.
        if (code == 0x01 || (code >= 0xD0 && code <= 0xD7))
            continue;
        const std::optional<QByteArray> lengthBytes = device.readAt(position, 2);
        if (!lengthBytes)
            break;
        // The stored length counts its own two bytes: 16 means 14 bytes of data.
        const qint64 length = be16(*lengthBytes, 0) - 2;
        const qint64 data = position + 2;
        if (length < 0)
            break;
        if (isStartOfFrame(code) && !p.bitDepth && length >= 6) {
            if (const std::optional<QByteArray> frame = device.readAt(data, 6)) {
                // The frame header holds the precision, two bytes each of height and width, then
                // the number of components, from which the colour model is told.
                p.bitDepth = quint8((*frame)[0]);
                switch (quint8((*frame)[5])) {
                case 1: p.colorModel = QStringLiteral("Gray"); break;
                case 3: p.colorModel = QStringLiteral("RGB"); break;
                case 4: p.colorModel = QStringLiteral("CMYK"); break;
                default: break;
                }
                p.hasAlpha = false;
            }
        } else if (code == 0xE1 && !p.orientation && length >= 6) {
            // APP1 also carries other metadata, such as XMP, hence the check of the prefix.
            // Offsets in the Exif block count from after these 6 bytes.
            if (const std::optional<QByteArray> app1 = device.readAt(data, length))
                if (app1->startsWith(QByteArray("Exif\0\0", 6)))
                    p.orientation = AssetHeaderProperties::exifOrientation(app1->mid(6));
        } else if (code == 0xE2 && length >= 14) {
            if (const std::optional<QByteArray> app2 = device.readAt(data, length))
                if (app2->startsWith(QByteArray("ICC_PROFILE\0", 12))) {
                    // A large profile is split over several segments, each with its sequence
                    // number and the total after the identifier.
                    iccCount = quint8((*app2)[13]);
                    iccChunks[quint8((*app2)[12])] = app2->mid(14);
                }
        }
        position = data + length;
    }
    // The keys are distinct, so the right number of them running from 1 to the total means no
    // piece is missing. Pieces 1, 2 and 4 of a total of 3 fail on the last key.
    if (iccCount > 0 && int(iccChunks.size()) == iccCount && iccChunks.begin()->first == 1
        && iccChunks.rbegin()->first == iccCount) {
        QByteArray profile;
        // The map yields the pieces by sequence number, whatever their order in the file.
        for (const auto& [sequence, chunk] : iccChunks)
            profile += chunk;
        p.profileName = AssetHeaderProperties::iccDescription(profile);
    }
}

} // namespace

AssetHeaderProperties AssetHeaderProperties::read(QIODevice& source)
{
    AssetHeaderProperties properties;
    HeaderWindow device(source);
    const std::optional<QByteArray> start = device.readAt(0, 2);
    if (!start)
        return properties;
    if (*start == QByteArray("\x89P", 2)) {
        const std::optional<QByteArray> signature = device.readAt(0, 8);
        if (signature && *signature == QByteArray("\x89PNG\r\n\x1a\n", 8))
            readPng(device, properties);
    } else if (*start == QByteArray("\xFF\xD8", 2)) {
        readJpeg(device, properties);
    }
    return properties;
}

std::optional<QString> AssetHeaderProperties::iccDescription(const QByteArray& profile)
{
    // A 128-byte header and the 4-byte tag count come before the tag table.
    if (profile.size() < 132)
        return std::nullopt;
    const quint32 tags = be32(profile, 128);
    for (quint32 i = 0; i < tags; ++i) {
        // The count comes from the profile and may be far too large; the first entry reaching past
        // the end stops the loop.
        const qsizetype entry = 132 + qsizetype(i) * 12;
        if (entry + 12 > profile.size())
            break;
        if (profile.mid(entry, 4) != "desc")
            continue;
        const qint64 offset = be32(profile, entry + 4);
        const qint64 size = be32(profile, entry + 8);
        // Summed in 64 bits, so two large 32-bit numbers cannot wrap round and pass. The 12 bytes
        // cover the type, the reserved field and the count read below.
        if (offset + size > profile.size() || size < 12)
            return std::nullopt;
        const QByteArray tag = profile.mid(offset, size);
        QString text;
        if (tag.startsWith("desc")) {
            const qint64 count = be32(tag, 8);
            if (12 + count > tag.size())
                return std::nullopt;
            QByteArray ascii = tag.mid(12, count);
            while (ascii.endsWith('\0'))
                ascii.chop(1);
            text = QString::fromLatin1(ascii);
        } else if (tag.startsWith("mluc") && tag.size() >= 28 && be32(tag, 8) >= 1) {
            // The first record starts at 16 with its language and country; length and offset
            // follow, the offset counted from the tag's start. Only this record is used, whatever
            // its language.
            const qint64 length = be32(tag, 20);
            const qint64 at = be32(tag, 24);
            if (at + length > tag.size())
                return std::nullopt;
            QStringDecoder utf16(QStringDecoder::Utf16BE);
            text = utf16(tag.mid(at, length));
            while (text.endsWith(QChar(0)))
                text.chop(1);
        } else {
            return std::nullopt;
        }
        if (text.isEmpty())
            return std::nullopt;
        return text;
    }
    return std::nullopt;
}

std::optional<qint64> AssetHeaderProperties::exifOrientation(const QByteArray& tiff)
{
    if (tiff.size() < 8)
        return std::nullopt;
    // "II" means little-endian and "MM" big-endian, for every number that follows.
    const bool little = tiff.startsWith("II");
    if (!little && !tiff.startsWith("MM"))
        return std::nullopt;
    const auto u16 = [&](qsizetype at) -> quint32 {
        return little ? quint32(quint8(tiff[at]) | (quint8(tiff[at + 1]) << 8)) : be16(tiff, at);
    };
    const auto u32 = [&](qsizetype at) -> quint32 {
        return little ? (u16(at) | (u16(at + 2) << 16)) : be32(tiff, at);
    };
    if (u16(2) != 42)
        return std::nullopt;
    const qint64 ifd = u32(4);
    if (ifd + 2 > tiff.size())
        return std::nullopt;
    const quint32 count = u16(ifd);
    for (quint32 i = 0; i < count; ++i) {
        // Entries of 12 bytes follow the two-byte count: tag, type, number of values, then the
        // value itself or its offset.
        const qint64 entry = ifd + 2 + qint64(i) * 12;
        if (entry + 12 > tiff.size())
            break;
        if (u16(entry) != 0x0112)
            continue;
        const quint32 type = u16(entry + 2);
        if (u32(entry + 4) < 1)
            return std::nullopt;
        // A 16-bit value sits in the first two bytes of the four-byte field in either byte order,
        // so reading four here would give a wrong number in big-endian data.
        if (type == 3)
            return qint64(u16(entry + 8));
        if (type == 4)
            return qint64(u32(entry + 8));
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace dozi
