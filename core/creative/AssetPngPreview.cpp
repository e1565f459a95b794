/*
 * Decodes a non-interlaced PNG row by row into an averaged image of the requested size, holding
 * one source row at a time instead of the whole picture. decode hands libpng the device through
 * readFromDevice; each row arrives as RGBA and is added to running sums, which flush turns into
 * one preview line. A libpng error, a short read included, jumps back to decode's setjmp, which
 * returns nothing.
 */
#include "creative/AssetPngPreview.h"

#include <png.h>

#include <csetjmp>
#include <vector>

namespace dozi {

namespace {

void readFromDevice(png_structp png, png_bytep data, png_size_t length)
{
    auto* device = static_cast<QIODevice*>(png_get_io_ptr(png));
    if (device->read(reinterpret_cast<char*>(data), qint64(length)) != qint64(length))
        png_error(png, "short read");
}

// libpng requires an error handler not to return, so this jumps to the setjmp in decode.
void failed(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void warned(png_structp, png_const_charp) {}

struct Decoder {
    // info is created from png, so png must stay declared first.
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, failed, warned);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    ~Decoder() { png_destroy_read_struct(&png, &info, nullptr); }
};

} // namespace

std::optional<QImage> AssetPngPreview::decode(QIODevice& device, QSize size)
{
    if (size.isEmpty() || !device.seek(0))
        return std::nullopt;
    Decoder d;
    if (!d.png || !d.info)
        return std::nullopt;
    QImage preview(size, QImage::Format_ARGB32);
    // Declared before setjmp so that a longjmp leaves them in a defined state.
    std::vector<png_byte> row;
    std::vector<quint64> sums;
    std::vector<quint32> counts;
    std::vector<int> column;
    if (setjmp(png_jmpbuf(d.png)))
        return std::nullopt;
    png_set_read_fn(d.png, &device, readFromDevice);
    png_read_info(d.png, d.info);
    const png_uint_32 width = png_get_image_width(d.png, d.info);
    const png_uint_32 height = png_get_image_height(d.png, d.info);
    if (png_get_interlace_type(d.png, d.info) != PNG_INTERLACE_NONE || width == 0 || height == 0)
        return std::nullopt;
    // Every format becomes 8-bit RGBA rows.
    png_set_expand(d.png);
    png_set_strip_16(d.png);
    png_set_gray_to_rgb(d.png);
    png_set_add_alpha(d.png, 0xFF, PNG_FILLER_AFTER);
    png_read_update_info(d.png, d.info);
    // The averaging loop steps four bytes a pixel, so any other row layout is refused here.
    if (png_get_rowbytes(d.png, d.info) != png_size_t(width) * 4)
        return std::nullopt;

    const int outWidth = size.width();
    const int outHeight = size.height();
    row.resize(size_t(width) * 4);
    sums.assign(size_t(outWidth) * 4, 0);
    counts.assign(size_t(outWidth), 0);
    column.resize(width);
    // Shrinking 2000 columns to 640 sends x = 3 to column 0 and x = 4 to column 1; the 64-bit
    // product cannot overflow.
    for (png_uint_32 x = 0; x < width; ++x)
        column[x] = int(quint64(x) * quint64(outWidth) / width);

    int target = 0;
    const auto flush = [&](int y) {
        auto* line = reinterpret_cast<QRgb*>(preview.scanLine(y));
        for (int x = 0; x < outWidth; ++x) {
            // A column that received no pixels divides by 1, not 0.
            const quint64 n = counts[size_t(x)] ? counts[size_t(x)] : 1;
            const quint64* s = &sums[size_t(x) * 4];
            line[x] = qRgba(int(s[0] / n), int(s[1] / n), int(s[2] / n), int(s[3] / n));
        }
        std::fill(sums.begin(), sums.end(), 0);
        std::fill(counts.begin(), counts.end(), 0);
    };
    for (png_uint_32 y = 0; y < height; ++y) {
        png_read_row(d.png, row.data(), nullptr);
        const int outY = int(quint64(y) * quint64(outHeight) / height);
        // Rows arrive top to bottom, so outY never goes back and one line of sums is enough.
        if (outY != target) {
            flush(target);
            target = outY;
        }
        const png_byte* p = row.data();
        for (png_uint_32 x = 0; x < width; ++x, p += 4) {
            quint64* s = &sums[size_t(column[x]) * 4];
            s[0] += p[0];
            s[1] += p[1];
            s[2] += p[2];
            s[3] += p[3];
            ++counts[size_t(column[x])];
        }
    }
    // No later row follows to trigger the flush of the last line.
    flush(target);
    return preview;
}

} // namespace dozi
