#include "archive/SafeArchiveService.h"

#include "common/FileUrl.h"
#include "operations/OperationFiles.h"
#include "platform/ChildProcess.h"
#include "platform/ExtendedAttributes.h"
#include "platform/UniqueFd.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <optional>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string_view>
#include <unordered_map>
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

Status SafeArchiveService::validate(const QUrl& archive, const CancellationFlag& cancellation,
                                   NameFolding folding) const
{
    auto checked = entries(archive, cancellation, folding);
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

QByteArray SafeArchiveService::nameKey(const QByteArray& utf8Name, NameFolding folding)
{
    if (folding.foldsCase && folding.foldsNormalization)
        return nameKey(utf8Name);
    if (!folding.foldsCase && !folding.foldsNormalization)
        return utf8Name;
    QString name = QString::fromUtf8(utf8Name);
    if (folding.foldsNormalization)
        name = name.normalized(QString::NormalizationForm_C);
    if (folding.foldsCase)
        name = name.toLower();
    return name.toUtf8();
}

Status SafeArchiveService::validatePath(const QByteArray& name)
{
    if (name.isEmpty() || name.startsWith('/') || name.contains('\\') || name.contains('\0'))
        return unsafePath();
    // A drive-letter prefix ("C:x"): the archiver strips it, so the entry would land
    // elsewhere than the name checked here.
    if (name.size() >= 2 && name[1] == ':' && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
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
                                                                     const CancellationFlag& cancellation,
                                                                     NameFolding folding)
{
    const QByteArray path = pathBytes(archive);
    const QString shownPath = urlPath(archive);

    const auto info = OperationFiles::info(archive);
    if (!info)
        return info.error();
    const struct stat& linkStatus = *info;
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
    // Keys point into `keys`, whose byte arrays are never changed while the table lives.
    std::unordered_map<std::string_view, bool> table;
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

        const QByteArray key = nameKey(name, folding);
        if (table.count(std::string_view(key.constData(), static_cast<size_t>(key.size()))))
            return Error::invalid(QStringLiteral("This ZIP contains duplicate or case-colliding filenames."));
        keys.push_back(key);
        table.emplace(std::string_view(keys.back().constData(), static_cast<size_t>(keys.back().size())), isDirectory);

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
            const auto found = table.find(std::string_view(key.constData(), static_cast<size_t>(slash)));
            if (found != table.end() && !found->second)
                return Error::invalid(QStringLiteral("This ZIP uses the same path as a file and a parent folder."));
        }
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// Running the archiver and checking what it produced.

namespace {

Error extractedLimits() { return Error::unsupported(QStringLiteral("The extracted archive exceeded Dozi's safety limits.")); }

Error inspectionFailure() { return Error::unavailable(QStringLiteral("The extracted folder could not be inspected.")); }

Error propagationInspectionFailure()
{
    return Error::unavailable(QStringLiteral("The extracted tree could not be inspected for quarantine propagation."));
}

Error quarantineNotApplied()
{
    return Error::unavailable(QStringLiteral(
        "Quarantine protection could not be applied to an extracted item. Extracted files remain in staging."));
}

// Deeper than any verified name can reach (128 components); bounds the descriptors a walk holds.
constexpr int maximumWalkDepth = 256;

QString shownPath(const QByteArray& path) { return displayPath(path); }

// A private folder (0700, from mkdtemp) for one archiver run: its log and, when packing, the
// list of names. Removed with what it holds when the run is over.
class RunFolder {
public:
    RunFolder() = default;
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;
    ~RunFolder()
    {
        for (const QByteArray& file : std::as_const(files_))
            ::unlink(file.constData());
        if (!path_.isEmpty())
            ::rmdir(path_.constData());
    }

    Status create()
    {
        // The session's runtime folder when there is a usable one, else the temporary folder.
        QByteArray base = qgetenv("XDG_RUNTIME_DIR");
        struct stat st {};
        if (!base.startsWith('/') || ::stat(base.constData(), &st) != 0 || !S_ISDIR(st.st_mode)
            || st.st_uid != ::geteuid())
            base = QFile::encodeName(QDir::tempPath());
        QByteArray pattern = base + "/dozi-archive-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            return lastPosixError(shownPath(pattern));
        path_ = pattern;
        return {};
    }

    // A new file in the folder, created exclusively with mode 0600.
    Status createFile(const QByteArray& name, UniqueFd& fd, QByteArray& path)
    {
        path = path_ + '/' + name;
        fd.reset(::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd)
            return lastPosixError(shownPath(path));
        files_.append(path);
        return {};
    }

private:
    QByteArray path_;
    QList<QByteArray> files_;
};

struct RunLimits {
    std::uint64_t fileSizeLimit = 0;
    std::function<bool()> watch;
};

Status runArchiver(const QByteArray& archiver, RunFolder& folder, const QList<QByteArray>& arguments,
                   const RunLimits& limits)
{
    UniqueFd log;
    QByteArray logPath;
    DOZI_TRY(folder.createFile("DoziArchive-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1() + ".log",
                               log, logPath));
    ChildProcess::Options options;
    options.program = archiver;
    options.arguments = arguments;
    // No TAR_* variable (or anything else of this process's) reaches the archiver.
    options.environment = {"PATH=/usr/bin:/bin", "LC_ALL=C.UTF-8"};
    options.logFd = log.get();
    options.fileSizeLimit = limits.fileSizeLimit;
    options.watch = limits.watch;
    const auto outcome = ChildProcess::run(options);
    if (!outcome)
        return outcome.error();
    // Past the largest declared entry (the child's file-size limit) or past the tree limits
    // (the watch): the sizes the archive declared were not the truth.
    if (outcome->endedByWatch || (limits.fileSizeLimit > 0 && !outcome->exited && outcome->signal == SIGXFSZ))
        return extractedLimits();
    if (outcome->succeeded())
        return {};
    QByteArray text;
    struct stat st {};
    if (::fstat(log.get(), &st) == 0 && st.st_size > 0) {
        text.resize(static_cast<qsizetype>(std::min<off_t>(st.st_size, 1 << 20)));
        const ssize_t got = ::pread(log.get(), text.data(), static_cast<size_t>(text.size()), 0);
        text.resize(got > 0 ? got : 0);
    }
    return Error::unavailable(QStringLiteral("ZIP operation failed: ") + SafeArchiveService::keptErrorText(text));
}

// The names in an open folder, "." and ".." left out; false when it cannot be read whole.
bool readNames(int dirFd, QList<QByteArray>& names)
{
    const int duplicate = ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
    if (duplicate < 0)
        return false;
    DIR* dir = ::fdopendir(duplicate);
    if (!dir) {
        ::close(duplicate);
        return false;
    }
    ::rewinddir(dir);
    bool ok = true;
    while (true) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            ok = errno == 0;
            break;
        }
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        names.append(QByteArray(name));
    }
    ::closedir(dir);
    return ok;
}

// Opens a child folder that fstatat described, making sure the same folder was opened.
UniqueFd openChildFolder(int dirFd, const QByteArray& name, const struct stat& described)
{
    UniqueFd child(::openat(dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat opened {};
    if (child && (::fstat(child.get(), &opened) != 0 || opened.st_dev != described.st_dev
                  || opened.st_ino != described.st_ino))
        child.reset();
    return child;
}

struct TreeTotals {
    qint64 items = 0;
    std::uint64_t bytes = 0;
    bool overLimits() const
    {
        return items > SafeArchiveService::maximumExtractedItems || bytes > SafeArchiveService::maximumExpandedSize;
    }
};

// The check of the extracted tree: only folders and single-link regular files, within the
// limits. Every folder must be read whole; one that cannot be leaves items unchecked, so it
// fails the extraction.
Status walkExtracted(int dirFd, const QByteArray& dirPath, int depth, TreeTotals& totals,
                     const CancellationFlag& cancellation)
{
    QList<QByteArray> names;
    if (!readNames(dirFd, names))
        return inspectionFailure();
    for (const QByteArray& name : std::as_const(names)) {
        if (cancellation.isCancelled())
            return Error::cancelled();
        const QByteArray path = dirPath + '/' + name;
        struct stat st {};
        if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return lastPosixError(shownPath(path));
        if (!(S_ISDIR(st.st_mode) || S_ISREG(st.st_mode)) || (S_ISREG(st.st_mode) && st.st_nlink >= 2))
            return Error::unsupported(QStringLiteral(
                "The archive extracted a link or special file. Its staging folder was retained for inspection."));
        ++totals.items;
        if (S_ISREG(st.st_mode))
            totals.bytes += static_cast<std::uint64_t>(std::max<off_t>(st.st_size, 0));
        if (totals.overLimits())
            return extractedLimits();
        if (S_ISDIR(st.st_mode)) {
            if (depth >= maximumWalkDepth)
                return inspectionFailure();
            const UniqueFd child = openChildFolder(dirFd, name, st);
            if (!child)
                return inspectionFailure();
            DOZI_TRY(walkExtracted(child.get(), path, depth + 1, totals, cancellation));
        }
    }
    return {};
}

// What the archiver has written so far, for the watch while it runs: errors (items coming and
// going under it) are skipped; the walk stops as soon as the limits are passed.
void measureTree(int dirFd, int depth, TreeTotals& totals)
{
    QList<QByteArray> names;
    readNames(dirFd, names);
    for (const QByteArray& name : std::as_const(names)) {
        struct stat st {};
        if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        ++totals.items;
        if (S_ISREG(st.st_mode))
            totals.bytes += static_cast<std::uint64_t>(std::max<off_t>(st.st_size, 0));
        if (totals.overLimits())
            return;
        if (S_ISDIR(st.st_mode) && depth < maximumWalkDepth) {
            const UniqueFd child = openChildFolder(dirFd, name, st);
            if (child)
                measureTree(child.get(), depth + 1, totals);
            if (totals.overLimits())
                return;
        }
    }
}

// Sets the attribute on one item; an item without owner write permission (which user.*
// attributes need) gets it for the call and its mode back afterwards.
Status markItem(int parentFd, const QByteArray& name, const QByteArray& path, const struct stat& st,
                const QByteArray& value)
{
    const mode_t mode = st.st_mode & 07777;
    const bool lift = !(mode & S_IWUSR);
    if (lift && ::fchmodat(parentFd, name.constData(), mode | S_IWUSR, 0) != 0)
        return quarantineNotApplied();
    const XattrResult set = ExtendedAttributes::set(path, SafeArchiveService::quarantineAttribute, value.constData(),
                                                    static_cast<size_t>(value.size()));
    if (lift && ::fchmodat(parentFd, name.constData(), mode, 0) != 0)
        return quarantineNotApplied();
    if (!set.ok())
        return quarantineNotApplied();
    return {};
}

Status markTree(int dirFd, const QByteArray& dirPath, int depth, const QByteArray& value)
{
    QList<QByteArray> names;
    if (!readNames(dirFd, names))
        return propagationInspectionFailure();
    for (const QByteArray& name : std::as_const(names)) {
        const QByteArray path = dirPath + '/' + name;
        struct stat st {};
        if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(st.st_mode))
            return propagationInspectionFailure();
        DOZI_TRY(markItem(dirFd, name, path, st, value));
        if (S_ISDIR(st.st_mode)) {
            if (depth >= maximumWalkDepth)
                return propagationInspectionFailure();
            const UniqueFd child = openChildFolder(dirFd, name, st);
            if (!child)
                return propagationInspectionFailure();
            DOZI_TRY(markTree(child.get(), path, depth + 1, value));
        }
    }
    return {};
}

// Copies the archive's quarantine attribute onto the staging folder and everything in it.
Status propagateQuarantine(const QByteArray& archivePath, int stagingFd, const QByteArray& stagingPath)
{
    const char* name = SafeArchiveService::quarantineAttribute;
    const XattrResult size = ExtendedAttributes::get(archivePath, name, nullptr, 0);
    if (!size.ok()) {
        if (size.error == ExtendedAttributes::noAttribute || size.error == ExtendedAttributes::notSupported)
            return {};
        return Error::unavailable(QStringLiteral(
            "The archive's quarantine metadata could not be read. Extracted files remain in staging."));
    }
    if (size.size > SafeArchiveService::maximumQuarantineSize)
        return Error::unsupported(QStringLiteral("The archive has unusually large quarantine metadata."));
    QByteArray value(static_cast<qsizetype>(size.size), '\0');
    const XattrResult read = ExtendedAttributes::get(archivePath, name, value.data(), static_cast<size_t>(value.size()));
    if (!read.ok() || read.size != size.size)
        return Error::changed(QStringLiteral("The archive's quarantine metadata changed during extraction."));

    struct stat root {};
    if (::fstat(stagingFd, &root) != 0)
        return propagationInspectionFailure();
    if (!(root.st_mode & S_IWUSR) && ::fchmod(stagingFd, (root.st_mode & 07777) | S_IWUSR) != 0)
        return quarantineNotApplied();
    const XattrResult set = ExtendedAttributes::set(stagingPath, name, value.constData(), static_cast<size_t>(value.size()));
    if (!(root.st_mode & S_IWUSR) && ::fchmod(stagingFd, root.st_mode & 07777) != 0)
        return quarantineNotApplied();
    if (!set.ok())
        return quarantineNotApplied();
    return markTree(stagingFd, stagingPath, 0, value);
}

// Whether the folder's file system takes names that differ only in case for one: a probe entry
// is made in the (empty, private) folder, looked up under the other spelling and removed.
SafeArchiveService::NameFolding foldingOf(int folder)
{
    SafeArchiveService::NameFolding folding{false, false};
    const auto probe = [folder](const QByteArray& made, const QByteArray& other) {
        const int fd = ::openat(folder, made.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        ::close(fd);
        struct stat st {};
        const bool same = ::fstatat(folder, other.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        ::unlinkat(folder, made.constData(), 0);
        return same;
    };
    folding.foldsCase = probe("dozi-probe-a", "DOZI-PROBE-A");
    return folding;
}

// The name as the archiver writes it: in canonical composition.
QByteArray composedName(const QByteArray& name)
{
    for (const char c : name)
        if (static_cast<unsigned char>(c) >= 0x80)
            return QString::fromUtf8(name).normalized(QString::NormalizationForm_C).toUtf8();
    return name;
}

// The process's file mode creation mask, read without changing it (umask(2) can only be read
// by setting it, which would race with other threads).
mode_t currentUmask()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return mode_t(mask & 0777);
            }
        }
    }
    return 022;
}

// Exactly `length` bytes at `offset`, or false.
bool readAt(int fd, std::uint64_t offset, std::uint64_t length, QByteArray& out)
{
    out.resize(static_cast<qsizetype>(length));
    std::uint64_t done = 0;
    while (done < length) {
        const ssize_t got = ::pread(fd, out.data() + done, length - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += static_cast<std::uint64_t>(got);
    }
    return true;
}

std::uint64_t le64(const uchar* p) { return le32(p) | (static_cast<std::uint64_t>(le32(p + 4)) << 32); }

// Where a central record's entry starts: its 32-bit field, or the ZIP64 extra field's value
// when that field holds the marker (the sizes come first there when they are markers too).
std::optional<std::uint64_t> localOffsetOf(const uchar* record, const uchar* extra, std::uint16_t extraLength)
{
    const std::uint32_t offset = le32(record + 42);
    if (offset != sizeMarker)
        return offset;
    for (std::uint32_t at = 0; at + 4 <= extraLength;) {
        const std::uint16_t id = le16(extra + at);
        const std::uint16_t size = le16(extra + at + 2);
        if (at + 4 + size > extraLength)
            return std::nullopt;
        if (id == 0x0001) {
            std::uint32_t field = at + 4;
            field += (le32(record + 24) == sizeMarker ? 8 : 0) + (le32(record + 20) == sizeMarker ? 8 : 0);
            if (field + 8 > at + 4u + size)
                return std::nullopt;
            return le64(extra + field);
        }
        at += 4 + size;
    }
    return std::nullopt;
}

// Under a UTF-8 locale the archiver marks every name that is not plain ASCII as UTF-8, also
// one whose bytes are not UTF-8, and readers then refuse the archive or mangle the name. Such
// a name is stored with its bytes as they are, in the form ZIP has for names in another
// encoding: the mark comes off in its directory record and in its entry's own header. Every
// other name keeps its mark.
Status unmarkNamesThatAreNotUtf8(const QByteArray& path, const QString& shown)
{
    constexpr std::uint16_t utf8Flag = 0x0800;
    const Error unreadable = Error::unavailable(QStringLiteral("ZIP operation failed: the new archive could not be read back."));
    UniqueFd fd(::open(path.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0)
        return lastPosixError(shown);
    const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    if (size < endRecordSize)
        return {};
    const std::uint64_t tailStart = size > SafeArchiveService::endRecordWindow ? size - SafeArchiveService::endRecordWindow : 0;
    QByteArray tail;
    if (!readAt(fd.get(), tailStart, size - tailStart, tail))
        return unreadable;
    const auto* t = reinterpret_cast<const uchar*>(tail.constData());
    std::optional<std::uint64_t> end;
    for (std::uint64_t p = size - endRecordSize + 1; p-- > tailStart;)
        if (le32(t + (p - tailStart)) == endSignature && p + endRecordSize + le16(t + (p - tailStart) + 20) == size) {
            end = p;
            break;
        }
    if (!end)
        return {}; // not an archive this step reads: nothing in it is marked
    const uchar* record = t + (*end - tailStart);
    std::uint64_t count = le16(record + 10);
    std::uint64_t directorySize = le32(record + 12);
    std::uint64_t directoryOffset = le32(record + 16);
    if (count == 0xFFFF || directorySize == sizeMarker || directoryOffset == sizeMarker) {
        // ZIP64: the locator just before the end record names the larger end record.
        QByteArray locator, zip64;
        if (*end < 20 || !readAt(fd.get(), *end - 20, 20, locator)
            || le32(reinterpret_cast<const uchar*>(locator.constData())) != 0x07064b50
            || !readAt(fd.get(), le64(reinterpret_cast<const uchar*>(locator.constData()) + 8), 56, zip64)
            || le32(reinterpret_cast<const uchar*>(zip64.constData())) != 0x06064b50)
            return unreadable;
        const auto* z = reinterpret_cast<const uchar*>(zip64.constData());
        count = le64(z + 32);
        directorySize = le64(z + 40);
        directoryOffset = le64(z + 48);
    }
    QByteArray directory;
    if (directoryOffset > size || directorySize > size - directoryOffset
        || !readAt(fd.get(), directoryOffset, directorySize, directory))
        return unreadable;
    const auto* d = reinterpret_cast<const uchar*>(directory.constData());
    const auto clear = [&](std::uint64_t at) {
        QByteArray header;
        if (!readAt(fd.get(), at, 2, header))
            return false;
        const std::uint16_t flags = le16(reinterpret_cast<const uchar*>(header.constData())) & ~utf8Flag;
        const uchar bytes[2] = {uchar(flags & 0xff), uchar(flags >> 8)};
        return ::pwrite(fd.get(), bytes, 2, static_cast<off_t>(at)) == 2;
    };
    std::uint64_t cursor = 0;
    for (std::uint64_t index = 0; index < count; ++index) {
        if (cursor + centralRecordSize > directorySize || le32(d + cursor) != centralSignature)
            return unreadable;
        const uchar* entry = d + cursor;
        const std::uint16_t nameLength = le16(entry + 28);
        const std::uint16_t extraLength = le16(entry + 30);
        const std::uint64_t next = cursor + centralRecordSize + nameLength + extraLength + le16(entry + 32);
        if (next > directorySize)
            return unreadable;
        const QByteArray name(reinterpret_cast<const char*>(entry + centralRecordSize), nameLength);
        if ((le16(entry + 8) & utf8Flag) && !isValidUtf8(name)) {
            const std::optional<std::uint64_t> local =
                localOffsetOf(entry, entry + centralRecordSize + nameLength, extraLength);
            QByteArray signature;
            if (!local || !readAt(fd.get(), *local, 4, signature)
                || le32(reinterpret_cast<const uchar*>(signature.constData())) != localSignature
                || !clear(*local + 6) || !clear(directoryOffset + cursor + 8))
                return unreadable;
        }
        cursor = next;
    }
    return {};
}

} // namespace

QString SafeArchiveService::keptErrorText(const QByteArray& log)
{
    // A log that is not UTF-8 counts as empty.
    if (!isValidUtf8(log))
        return {};
    const QList<uint> characters = QString::fromUtf8(log).toUcs4();
    QString kept;
    const qsizetype count = std::min<qsizetype>(characters.size(), keptErrorCharacters);
    for (qsizetype i = 0; i < count; ++i) {
        const uint c = characters[i];
        if (c == '\n' || c == '\r' || c == '\t') {
            kept += QLatin1Char(' ');
            continue;
        }
        const bool control = c < 0x20 || (c >= 0x7f && c <= 0x9f);
        const bool bidirectional = c == 0x061c || c == 0x200e || c == 0x200f || (c >= 0x202a && c <= 0x202e)
            || (c >= 0x2066 && c <= 0x2069);
        if (control || bidirectional)
            continue;
        const char32_t one = c;
        kept += QString::fromUcs4(&one, 1);
    }
    return kept.trimmed();
}

Status SafeArchiveService::compress(const QUrl& source, const QUrl& destination) const
{
    const QByteArray destinationPath = pathBytes(destination);
    struct stat existing {};
    if (::lstat(destinationPath.constData(), &existing) == 0)
        return Error::collision(QStringLiteral("The ZIP staging path is occupied."));
    const auto info = OperationFiles::info(source);
    if (!info)
        return info.error();

    // The item's name goes to the archiver only inside a NUL-separated list, never as an
    // argument: the archiver reads arguments such as "-C…" or "@…" as instructions.
    RunFolder folder;
    DOZI_TRY(folder.create());
    UniqueFd list;
    QByteArray listPath;
    DOZI_TRY(folder.createFile("names", list, listPath));
    const QByteArray names = urlNameBytes(source) + '\0';
    if (::write(list.get(), names.constData(), static_cast<size_t>(names.size())) != names.size())
        return lastPosixError(shownPath(listPath));
    list.reset();

    const QList<QByteArray> arguments{"-c",   "--format", "zip", "-f",      destinationPath, "-C",
                                      pathBytes(parentUrl(source)), "-T", listPath, "--null"};
    DOZI_TRY(runArchiver(archiverPath_, folder, arguments, RunLimits{}));
    return unmarkNamesThatAreNotUtf8(destinationPath, urlPath(destination));
}

Status SafeArchiveService::extract(const QUrl& archive, const QUrl& staging, const CancellationFlag& cancellation) const
{
    // Identical names are refused before anything is made; names that differ only in case or
    // composition once the staging folder shows whether its file system folds them.
    const auto checked = entries(archive, cancellation, NameFolding{false, false});
    if (!checked)
        return checked.error();
    const QList<Entry>& verified = *checked;

    const QByteArray archivePath = pathBytes(archive);
    const QByteArray stagingPath = pathBytes(staging);
    struct stat existing {};
    if (::lstat(stagingPath.constData(), &existing) == 0)
        return Error::collision(QStringLiteral("The extraction staging folder is occupied."));
    if (::mkdir(stagingPath.constData(), 0700) != 0)
        return lastPosixError(urlPath(staging));
    UniqueFd stagingFd(::open(stagingPath.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat stagingStatus {};
    if (!stagingFd || ::fstat(stagingFd.get(), &stagingStatus) != 0)
        return lastPosixError(urlPath(staging));
    if ((stagingStatus.st_mode & 07777) != 0700 && ::fchmod(stagingFd.get(), 0700) != 0)
        return lastPosixError(urlPath(staging));
    // The archiver writes every name in composed form (NFC), so names that differ only in
    // composition always collide; letter case collides where the staging folder folds it.
    const NameFolding folding{foldingOf(stagingFd.get()).foldsCase, true};
    const auto folded = entries(archive, cancellation, folding);
    if (!folded)
        return folded.error();

    // The declared sizes can lie: no file the archiver writes may grow past the largest one
    // declared, and the whole tree is watched against the expanded-size limit while it runs.
    RunLimits limits;
    limits.fileSizeLimit = 1;
    for (const Entry& entry : verified) {
        if (!entry.isDirectory)
            limits.fileSizeLimit = std::max(limits.fileSizeLimit, entry.size);
    }
    using Clock = std::chrono::steady_clock;
    Clock::time_point nextMeasure = Clock::now();
    const int watchedFd = stagingFd.get();
    limits.watch = [&nextMeasure, watchedFd]() {
        const Clock::time_point start = Clock::now();
        if (start < nextMeasure)
            return true;
        TreeTotals totals;
        measureTree(watchedFd, 0, totals);
        // A large tree is measured less often, so the watch costs a fraction of the run.
        const auto took = Clock::now() - start;
        nextMeasure = Clock::now() + std::max<Clock::duration>(std::chrono::milliseconds(200), took * 4);
        return !totals.overLimits();
    };

    RunFolder folder;
    DOZI_TRY(folder.create());
    // "^" anchors the exclusion at the top level, as the check below skips only
    // "__MACOSX" and what lies under it; unanchored, a nested "x/__MACOSX" would vanish too.
    const QList<QByteArray> arguments{"-x",           "--no-same-owner", "--no-same-permissions",
                                      "--no-acls",    "--no-xattrs",     "--no-fflags",
                                      "-k",           "--exclude",       "^__MACOSX",
                                      "-f",           archivePath,       "-C",
                                      stagingPath};
    DOZI_TRY(runArchiver(archiverPath_, folder, arguments, limits));

    TreeTotals totals;
    DOZI_TRY(walkExtracted(stagingFd.get(), stagingPath, 0, totals, cancellation));

    for (const Entry& entry : verified) {
        if (entry.name == "__MACOSX" || entry.name.startsWith("__MACOSX/"))
            continue;
        struct stat st {};
        const QByteArray written = composedName(entry.name);
        if (::fstatat(stagingFd.get(), written.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return lastPosixError(shownPath(stagingPath + '/' + written));
        const bool matches = entry.isDirectory
            ? S_ISDIR(st.st_mode)
            : S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) == entry.size;
        if (!matches)
            return Error::changed(QStringLiteral("Extracted files did not match the archive's verified directory."));
    }

    DOZI_TRY(propagateQuarantine(archivePath, stagingFd.get(), stagingPath));
    // Private while the archiver ran; published with the mode any new folder of the user gets.
    if (::fchmod(stagingFd.get(), 0777 & ~currentUmask()) != 0)
        return lastPosixError(urlPath(staging));
    return {};
}

} // namespace dozi
