/*
 * Builds ZIP archives in memory from a layout whose fields a test can override one by one.
 * buildZip walks the entries once, writing each local header and its data to the output while
 * gathering the matching central records in a second buffer, then appends that directory and the
 * end record. Overriding a size, count or offset changes only the number written, never the bytes
 * it describes, so headers and content can be made to disagree.
 */
#include "ZipWriter.h"

#include <array>
#include <sys/stat.h>

namespace dozi::test {

namespace {

// Writes the low byte first, as ZIP requires, and silently drops anything above 16 bits: 0x12345
// becomes the bytes 45 23.
void put16(QByteArray& out, std::uint32_t value)
{
    out.append(static_cast<char>(value & 0xff));
    out.append(static_cast<char>((value >> 8) & 0xff));
}

void put32(QByteArray& out, std::uint32_t value)
{
    put16(out, value & 0xffff);
    put16(out, value >> 16);
}

} // namespace

// The lookup table is built once, on the first call. Empty input gives 0, because the starting
// value is simply inverted again.
std::uint32_t crc32Of(const QByteArray& bytes)
{
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            // Subtracting the low bit from 0 gives a mask of all ones or all zeros, so the
            // polynomial is applied only when the bit shifted out is 1.
            for (int bit = 0; bit < 8; ++bit)
                c = (c >> 1) ^ (0xEDB88320 & (0 - (c & 1)));
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t crc = 0xFFFFFFFF;
    for (const char c : bytes)
        crc = table[(crc ^ static_cast<uchar>(c)) & 0xff] ^ (crc >> 8);
    return ~crc;
}

QByteArray rawDeflate(const QByteArray& bytes)
{
    // qCompress gives a 4-byte length, a 2-byte zlib header, the deflate data and a 4-byte
    // Adler-32 sum; the deflate data is what a ZIP entry holds.
    const QByteArray zlib = qCompress(bytes, 9);
    // Six bytes go from the front and four from the end, hence the 10: a 30-byte result leaves 20.
    return zlib.mid(6, zlib.size() - 10);
}

QByteArray extraField(std::uint16_t id, const QByteArray& data)
{
    QByteArray out;
    put16(out, id);
    put16(out, static_cast<std::uint32_t>(data.size()));
    return out + data;
}

QByteArray buildZip(const ZipLayout& layout)
{
    QByteArray out = layout.prefix;
    QByteArray central;
    const qsizetype base = layout.prefix.size();
    for (const ZipEntryLayout& e : layout.entries) {
        // Offsets count from the end of the prefix, so the first entry is at 0 even behind a
        // 100-byte prefix.
        const std::uint32_t offset = static_cast<std::uint32_t>(out.size() - base);
        const QByteArray stored = e.deflate ? rawDeflate(e.data) : e.data;
        // An overridden method changes only the label; whether the data is compressed still
        // depends on e.deflate.
        const std::uint16_t method = e.method.value_or(e.deflate ? 8 : 0);
        const std::uint16_t flags = static_cast<std::uint16_t>(e.flags | (e.dataDescriptor ? 0x0008 : 0));
        const std::uint16_t localFlags = e.localFlags.value_or(flags);
        const std::uint32_t crc = crc32Of(e.data);
        const QByteArray localName = e.localName.value_or(e.name);

        put32(out, 0x04034b50);
        put16(out, 20);
        put16(out, localFlags);
        put16(out, method);
        put32(out, 0x00210000);  // time and date
        // With a descriptor, the checksum and sizes are zero here and follow the data instead, so
        // declaredSize then shows up only in the central record.
        put32(out, e.dataDescriptor ? 0 : crc);
        put32(out, e.dataDescriptor ? 0 : static_cast<std::uint32_t>(stored.size()));
        put32(out, e.dataDescriptor ? 0 : e.declaredSize.value_or(static_cast<std::uint32_t>(e.data.size())));
        put16(out, static_cast<std::uint32_t>(localName.size()));
        put16(out, static_cast<std::uint32_t>(e.localExtra.size()));
        out += localName;
        out += e.localExtra;
        out += stored;
        if (e.dataDescriptor) {
            put32(out, 0x08074b50);
            put32(out, crc);
            put32(out, static_cast<std::uint32_t>(stored.size()));
            put32(out, static_cast<std::uint32_t>(e.data.size()));
        }

        put32(central, 0x02014b50);
        put16(central, 0x031E);  // made by Unix
        put16(central, 20);
        put16(central, flags);
        put16(central, method);
        put32(central, 0x00210000);
        put32(central, crc);
        // The local header keeps the real stored size, so this override makes the two headers
        // differ.
        put32(central, e.declaredCompressedSize.value_or(static_cast<std::uint32_t>(stored.size())));
        put32(central, e.declaredSize.value_or(static_cast<std::uint32_t>(e.data.size())));
        put16(central, static_cast<std::uint32_t>(e.name.size()));
        put16(central, static_cast<std::uint32_t>(e.centralExtra.size()));
        put16(central, 0);  // comment
        put16(central, 0);  // disk
        put16(central, 0);  // internal attributes
        // For a plain file, mode 0100644 is 0x81A4 and is written as 0x81A40000.
        put32(central, e.mode << 16);
        put32(central, e.localOffset.value_or(offset));
        central += e.name;
        central += e.centralExtra;
    }
    central += layout.afterDirectory;
    // Must be taken before the directory is appended. One stored entry with a 1-byte name and 1
    // byte of data gives 30 + 1 + 1 = 32.
    const std::uint32_t directoryOffset = static_cast<std::uint32_t>(out.size() - base);
    out += central;
    out += layout.beforeEndRecord;
    // The count wraps at 16 bits, so 65536 entries would be recorded as 0.
    const auto count = static_cast<std::uint16_t>(layout.entries.size());
    put32(out, 0x06054b50);
    put16(out, layout.thisDisk.value_or(0));
    put16(out, layout.directoryDisk.value_or(0));
    put16(out, layout.recordsHere.value_or(count));
    put16(out, layout.recordsTotal.value_or(count));
    put32(out, layout.directorySize.value_or(static_cast<std::uint32_t>(central.size())));
    put32(out, layout.directoryOffset.value_or(directoryOffset));
    put16(out, static_cast<std::uint32_t>(layout.comment.size()));
    out += layout.comment;
    return out;
}

ZipEntryLayout file(const QByteArray& name, const QByteArray& data)
{
    ZipEntryLayout e;
    e.name = name;
    e.data = data;
    e.mode = S_IFREG | 0644;
    return e;
}

ZipEntryLayout folder(const QByteArray& name)
{
    ZipEntryLayout e;
    e.name = name + "/";
    e.mode = S_IFDIR | 0755;
    return e;
}

} // namespace dozi::test
