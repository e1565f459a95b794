#include "archive/SafeArchiveService.h"

#include "common/FileUrl.h"
#include "platform/UniqueFd.h"

#include <QHash>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace dozi {

namespace {

const char* const damagedText = "The ZIP directory is damaged or inconsistent. Nothing was extracted.";

Error damaged() { return Error::invalid(QString::fromLatin1(damagedText)); }

Error sizeRefusal()
{
    return Error::unsupported(QStringLiteral(
        "Choose a regular ZIP archive smaller than 2 GiB. ZIP64 archives are not supported yet."));
}

Error multipartRefusal()
{
    return Error::unsupported(
        QStringLiteral("Multipart and ZIP64 archives are not supported. The archive was not extracted."));
}

Error entryFormatRefusal()
{
    return Error::unsupported(QStringLiteral("This ZIP uses encryption or an unsupported entry format."));
}

Error unsafePath()
{
    return Error::invalid(QStringLiteral("This ZIP contains an unsafe or unsupported path. Nothing was extracted."));
}

constexpr std::uint32_t endSignature = 0x06054b50;
constexpr std::uint32_t centralSignature = 0x02014b50;
constexpr std::uint32_t localSignature = 0x04034b50;
constexpr std::uint64_t endRecordSize = 22;
constexpr std::uint64_t centralRecordSize = 46;
constexpr std::uint64_t localHeaderSize = 30;
constexpr std::uint32_t sizeMarker = 0xFFFFFFFF;

std::uint16_t le16(const uchar* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

std::uint32_t le32(const uchar* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8)
        | (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// A view of the archive through pread: each request is bounds-checked against the size the
// open descriptor had, and served from a window that is read ahead in chunks, so a walk
// through the central directory (or through local headers in file order) costs few calls.
// Never mapped: a file truncated while mapped would kill the process.
class ZipWindow {
public:
    ZipWindow(int fd, std::uint64_t size, std::uint64_t chunk, const QString& path)
        : fd_(fd), size_(size), chunk_(chunk), path_(path)
    {
    }

    // [offset, offset + length) or null, with error() set: damaged when the range lies
    // outside the data (or the file shrank under us), the read error otherwise.
    const uchar* at(std::uint64_t offset, std::uint64_t length)
    {
        if (offset > size_ || length > size_ - offset) {
            error_ = damaged();
            return nullptr;
        }
        if (offset >= start_ && offset + length <= start_ + static_cast<std::uint64_t>(buffer_.size()))
            return reinterpret_cast<const uchar*>(buffer_.constData()) + (offset - start_);
        const std::uint64_t wanted = std::min(std::max(length, chunk_), size_ - offset);
        buffer_.resize(static_cast<qsizetype>(wanted));
        std::uint64_t done = 0;
        while (done < wanted) {
            const ssize_t got = ::pread(fd_, buffer_.data() + done, wanted - done, static_cast<off_t>(offset + done));
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                error_ = lastPosixError(path_);
                buffer_.clear();
                return nullptr;
            }
            if (got == 0)
                break;
            done += static_cast<std::uint64_t>(got);
        }
        if (done < length) {
            // The file is shorter than when it was measured: what was measured is gone.
            error_ = damaged();
            buffer_.clear();
            return nullptr;
        }
        buffer_.resize(static_cast<qsizetype>(done));
        start_ = offset;
        return reinterpret_cast<const uchar*>(buffer_.constData());
    }

    const Error& error() const { return error_; }

private:
    int fd_;
    std::uint64_t size_;
    std::uint64_t chunk_;
    QString path_;
    QByteArray buffer_;
    std::uint64_t start_ = 0;
    Error error_;
};

// The extra-field block [p, p + length): every header complete, no data past the block's
// end, none of the refused ids. `refused` is the error for a refused id.
Status checkExtraFields(const uchar* p, std::uint64_t length, const Error& refused)
{
    std::uint64_t at = 0;
    while (at < length) {
        if (length - at < 4)
            return damaged();
        const std::uint16_t id = le16(p + at);
        const std::uint16_t dataSize = le16(p + at + 2);
        if (dataSize > length - at - 4)
            return damaged();
        if (id == 0x0001 || id == 0x000d || id == 0x7075 || id == 0x756e)
            return refused;
        at += 4 + dataSize;
    }
    return {};
}

struct Region {
    std::uint64_t start;
    std::uint64_t end;
};

} // namespace

SafeArchiveService::SafeArchiveService(QByteArray archiverPath) : archiverPath_(std::move(archiverPath)) {}

Status SafeArchiveService::validate(const QUrl& archive, const CancellationFlag& cancellation) const
{
    auto checked = entries(archive, cancellation);
    if (!checked)
        return checked.error();
    return {};
}

QByteArray SafeArchiveService::nameKey(const QByteArray& utf8Name)
{
    // ASCII is its own canonical composition, and its lowercase is the ASCII lowercase.
    bool ascii = true;
    for (const char c : utf8Name) {
        if (static_cast<uchar>(c) >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii)
        return utf8Name.toLower();
    return QString::fromUtf8(utf8Name).normalized(QString::NormalizationForm_C).toLower().toUtf8();
}

Status SafeArchiveService::validatePath(const QByteArray& name)
{
    if (name.isEmpty() || name.startsWith('/') || name.contains('\\') || name.contains(':') || name.contains('\0'))
        return unsafePath();
    int components = 0;
    qsizetype start = 0;
    while (true) {
        const qsizetype slash = name.indexOf('/', start);
        const qsizetype end = slash < 0 ? name.size() : slash;
        const qsizetype length = end - start;
        if (++components > maximumComponents)
            return unsafePath();
        if (length == 0 || length > maximumComponentBytes)
            return unsafePath();
        if (name[start] == '.' && (length == 1 || (length == 2 && name[start + 1] == '.')))
            return unsafePath();
        if (slash < 0)
            break;
        start = slash + 1;
    }
    return {};
}

Result<QList<SafeArchiveService::Entry>> SafeArchiveService::entries(const QUrl& archive,
                                                                     const CancellationFlag& cancellation)
{
    const QByteArray path = pathBytes(archive);
    const QString shownPath = urlPath(archive);

    struct stat linkStatus {};
    if (::lstat(path.constData(), &linkStatus) != 0)
        return lastPosixError(shownPath);
    const auto sizeAccepted = [](const struct stat& st) {
        return S_ISREG(st.st_mode) && st.st_size >= static_cast<off_t>(minimumArchiveSize)
            && static_cast<std::uint64_t>(st.st_size) <= maximumArchiveSize;
    };
    if (!sizeAccepted(linkStatus))
        return sizeRefusal();

    // O_NONBLOCK: a FIFO put in the archive's place must not hang the open.
    UniqueFd fd(::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        if (errno == ELOOP)
            return sizeRefusal();
        return lastPosixError(shownPath);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return lastPosixError(shownPath);
    if (!sizeAccepted(st))
        return sizeRefusal();
    const std::uint64_t count = static_cast<std::uint64_t>(st.st_size);

    // The end record: searched downwards from the last possible place; only a signature whose
    // comment reaches exactly the end of the data counts.
    const std::uint64_t windowStart = count > endRecordWindow ? count - endRecordWindow : 0;
    ZipWindow tailWindow(fd.get(), count, count - windowStart, shownPath);
    const uchar* tail = tailWindow.at(windowStart, count - windowStart);
    if (!tail)
        return tailWindow.error();
    std::uint64_t endOffset = 0;
    bool found = false;
    for (std::uint64_t p = count - endRecordSize + 1; p-- > windowStart;) {
        const uchar* record = tail + (p - windowStart);
        if (le32(record) == endSignature && p + endRecordSize + le16(record + 20) == count) {
            endOffset = p;
            found = true;
            break;
        }
    }
    if (!found)
        return damaged();

    const uchar* end = tail + (endOffset - windowStart);
    const std::uint16_t thisDisk = le16(end + 4);
    const std::uint16_t directoryDisk = le16(end + 6);
    const std::uint16_t recordsHere = le16(end + 8);
    const std::uint16_t recordsTotal = le16(end + 10);
    const std::uint32_t directorySize = le32(end + 12);
    const std::uint32_t directoryOffset = le32(end + 16);
    if (thisDisk != 0 || directoryDisk != 0 || recordsHere != recordsTotal || recordsTotal == 0xFFFF
        || directorySize == sizeMarker || directoryOffset == sizeMarker
        || static_cast<std::uint64_t>(directoryOffset) + directorySize != endOffset)
        return multipartRefusal();

    ZipWindow central(fd.get(), count, 1 << 20, shownPath);
    ZipWindow local(fd.get(), count, 64 << 10, shownPath);
    QHash<QByteArray, bool> table;
    table.reserve(recordsHere);
    std::vector<Region> regions;
    regions.reserve(recordsHere);
    QList<Entry> result;
    result.reserve(recordsHere);
    std::vector<QByteArray> keys;
    keys.reserve(recordsHere);
    std::uint64_t expanded = 0;
    std::uint64_t cursor = directoryOffset;

    for (std::uint32_t index = 0; index < recordsHere; ++index) {
        if (cancellation.isCancelled())
            return Error::cancelled();
        const uchar* record = central.at(cursor, centralRecordSize);
        if (!record)
            return central.error();
        if (le32(record) != centralSignature)
            return damaged();
        const std::uint16_t flags = le16(record + 8);
        const std::uint16_t method = le16(record + 10);
        const std::uint32_t compressedSize = le32(record + 20);
        const std::uint32_t size = le32(record + 24);
        const std::uint16_t nameLength = le16(record + 28);
        const std::uint16_t extraLength = le16(record + 30);
        const std::uint16_t commentLength = le16(record + 32);
        const std::uint32_t external = le32(record + 38);
        const std::uint32_t localOffset = le32(record + 42);
        const std::uint64_t next = cursor + centralRecordSize + nameLength + extraLength + commentLength;

        if (nameLength == 0 || next > endOffset || (flags & refusedFlags) != 0 || (method & 0xfff7) != 0
            || size == sizeMarker || compressedSize == sizeMarker || localOffset == sizeMarker)
            return entryFormatRefusal();

        const uchar* variable = central.at(cursor + centralRecordSize, std::uint64_t(nameLength) + extraLength);
        if (!variable)
            return central.error();
        const QByteArray storedName(reinterpret_cast<const char*>(variable), nameLength);
        if (!isValidUtf8(storedName))
            return Error::unsupported(QStringLiteral("This ZIP uses legacy filename encoding. Extract it with an "
                                                     "archive utility that supports that encoding."));
        QByteArray name = storedName;
        const bool isDirectory = name.endsWith('/');
        if (isDirectory)
            name.chop(1);
        DOZI_TRY(validatePath(name));

        const std::uint32_t type = (external >> 16) & S_IFMT;
        if (!(type == 0 || type == S_IFREG || (type == S_IFDIR && isDirectory)))
            return Error::unsupported(QStringLiteral(
                "ZIP archives containing symbolic links or special files cannot be extracted by Dozi."));

        DOZI_TRY(checkExtraFields(variable + nameLength, extraLength,
                                  Error::unsupported(QStringLiteral(
                                      "This ZIP includes unsupported link, ZIP64 or alternate-name metadata."))));

        const QByteArray key = nameKey(name);
        if (table.contains(key))
            return Error::invalid(QStringLiteral("This ZIP contains duplicate or case-colliding filenames."));
        table.insert(key, isDirectory);
        keys.push_back(key);

        expanded += size;
        if (expanded > maximumExpandedSize
            || (size >= ratioRuleThreshold && size > maximumRatio * std::max<std::uint64_t>(compressedSize, 1)))
            return Error::unsupported(QStringLiteral(
                "This ZIP exceeds Dozi's 20 GiB expanded-size or compression-ratio safety limit."));

        // The local header must agree with its record and lie wholly before the directory.
        if (localOffset >= directoryOffset)
            return damaged();
        const uchar* header = local.at(localOffset, localHeaderSize);
        if (!header)
            return local.error();
        const std::uint16_t localExtraLength = le16(header + 28);
        if (le32(header) != localSignature || le16(header + 6) != flags || le16(header + 8) != method
            || le16(header + 26) != nameLength)
            return damaged();
        const std::uint64_t dataEnd =
            std::uint64_t(localOffset) + localHeaderSize + nameLength + localExtraLength + compressedSize;
        if (dataEnd > directoryOffset)
            return damaged();
        const uchar* localVariable = local.at(localOffset + localHeaderSize, std::uint64_t(nameLength) + localExtraLength);
        if (!localVariable)
            return local.error();
        if (memcmp(localVariable, storedName.constData(), nameLength) != 0)
            return damaged();
        DOZI_TRY(checkExtraFields(localVariable + nameLength, localExtraLength,
                                  Error::unsupported(QStringLiteral("Unsupported ZIP local-header metadata."))));

        regions.push_back(Region{localOffset, dataEnd});
        result.append(Entry{name, size, isDirectory});
        cursor = next;
    }
    if (cursor != endOffset)
        return damaged();

    std::stable_sort(regions.begin(), regions.end(),
                     [](const Region& a, const Region& b) { return a.start < b.start; });
    for (size_t i = 1; i < regions.size(); ++i) {
        if (regions[i].start < regions[i - 1].end)
            return damaged();
    }

    // A file may not stand where another entry needs a folder. An ancestor's key is the
    // entry's key cut at a "/": composition and lowercasing never make or move a "/".
    for (const QByteArray& key : keys) {
        for (qsizetype slash = key.lastIndexOf('/'); slash > 0; slash = key.lastIndexOf('/', slash - 1)) {
            const auto found = table.constFind(QByteArray::fromRawData(key.constData(), slash));
            if (found != table.constEnd() && !found.value())
                return Error::invalid(QStringLiteral("This ZIP uses the same path as a file and a parent folder."));
        }
    }
    return result;
}

} // namespace dozi
