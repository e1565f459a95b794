#pragma once

#include <QByteArray>
#include <QList>

#include <cstdint>
#include <optional>

namespace dozi::test {

// A ZIP writer for fixtures: it writes well-formed archives by default and lets a test bend
// any field the reader checks, so every malformed shape can be built in the test itself.
struct ZipEntryLayout {
    QByteArray name;                       // the central name (and the local one by default)
    QByteArray data;                       // the entry's uncompressed bytes
    bool deflate = false;                  // store raw deflate data (method 8) instead of method 0
    std::uint16_t flags = 0;               // general-purpose flags, central and local
    std::optional<std::uint16_t> localFlags;
    std::optional<std::uint16_t> method;   // overrides the method written in both headers
    std::uint32_t mode = 0;                // Unix mode kept in the external attributes' high bits
    QByteArray centralExtra;
    QByteArray localExtra;
    std::optional<QByteArray> localName;
    std::optional<std::uint32_t> declaredSize;            // uncompressed size in both headers
    std::optional<std::uint32_t> declaredCompressedSize;  // central compressed size
    std::optional<std::uint32_t> localOffset;             // central local-header offset
    bool dataDescriptor = false;           // sets bit 3 and writes a descriptor after the data
};

struct ZipLayout {
    QList<ZipEntryLayout> entries;
    QByteArray prefix;                     // bytes before the first local header; offsets not adjusted
    QByteArray afterDirectory;             // bytes after the central records, counted in its size
    QByteArray beforeEndRecord;            // bytes between the directory and the end record, not counted
    QByteArray comment;
    std::optional<std::uint16_t> thisDisk;
    std::optional<std::uint16_t> directoryDisk;
    std::optional<std::uint16_t> recordsHere;
    std::optional<std::uint16_t> recordsTotal;
    std::optional<std::uint32_t> directorySize;
    std::optional<std::uint32_t> directoryOffset;
};

QByteArray buildZip(const ZipLayout& layout);

// A plain file entry (mode 0644) and a folder entry (mode 0755, name ending in "/").
ZipEntryLayout file(const QByteArray& name, const QByteArray& data = "x");
ZipEntryLayout folder(const QByteArray& name);

// One extra field: id, size, then `data`.
QByteArray extraField(std::uint16_t id, const QByteArray& data = QByteArray(4, 'x'));

// Raw deflate data of `bytes` (what method 8 stores).
QByteArray rawDeflate(const QByteArray& bytes);

std::uint32_t crc32Of(const QByteArray& bytes);

} // namespace dozi::test
