#include "listing/FileTagMetadata.h"

#include "common/FileUrl.h"
#include "platform/ExtendedAttributes.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace dozi {

namespace {

const QString domainName = QStringLiteral("Dozi.FileTagMetadata");
constexpr int attempts = 3;

QString tooLargeText() { return QStringLiteral("The file’s tag metadata is too large to read safely."); }
QString keptChangingText() { return QStringLiteral("The file’s tags kept changing while they were read. Try again."); }
QString invalidText() { return QStringLiteral("The file’s named tag metadata is invalid."); }

// Only spaces: other whitespace (a newline before a colour digit) belongs to the entry.
QString trimSpaces(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin) == QLatin1Char(' '))
        ++begin;
    while (end > begin && text.at(end - 1) == QLatin1Char(' '))
        --end;
    return text.mid(begin, end - begin);
}

// The tag name of one stored entry: a trailing newline and single colour digit 0-7 is
// dropped; only the last newline counts, and anything else after it keeps the whole entry.
QString tagName(const QString& entry)
{
    const qsizetype newline = entry.lastIndexOf(QLatin1Char('\n'));
    if (newline < 0)
        return entry;
    const QStringView after = QStringView(entry).mid(newline + 1);
    if (after.size() == 1 && after.at(0) >= QLatin1Char('0') && after.at(0) <= QLatin1Char('7'))
        return entry.left(newline);
    return entry;
}

// getxattrat(2) (Linux 6.13): an attribute of the item named relative to an open folder, so
// a listing reads each child's tags without walking the folder's path again. Its number is
// the same on every architecture that numbers new calls in common; elsewhere, and on older
// kernels (ENOSYS), reads go by path.
#if defined(__x86_64__) || defined(__aarch64__) || defined(__riscv)
constexpr long getxattratCall = 464;
#else
constexpr long getxattratCall = -1;
#endif

// The argument block of getxattrat, in its first published size.
struct XattrArguments {
    std::uint64_t value;
    std::uint32_t size;
    std::uint32_t flags;
};
static_assert(sizeof(XattrArguments) == 16);

std::atomic<bool> relativeReadsWork{getxattratCall >= 0};

XattrResult getRelative(int directory, const QByteArray& name, void* buffer, size_t size)
{
    XattrArguments arguments{reinterpret_cast<std::uintptr_t>(buffer), std::uint32_t(size), 0};
    const long result = ::syscall(getxattratCall, directory, name.constData(), AT_SYMLINK_NOFOLLOW,
                                  FileTagMetadata::attributeName, &arguments, sizeof arguments);
    return result < 0 ? XattrResult::failure(errno) : XattrResult{ssize_t(result), 0};
}

} // namespace

Error FileTagMetadata::metadataError(const QString& message) { return Error::named(domainName, 1, message); }

Result<QStringList> FileTagMetadata::names(const QUrl& url)
{
    return namesAtPath(url.isLocalFile() ? pathBytes(url) : QByteArray());
}

Result<QStringList> FileTagMetadata::namesAtPath(const QByteArray& path)
{
    return read([&](void* buffer, size_t size) { return ExtendedAttributes::get(path, attributeName, buffer, size); },
                path);
}

Result<QStringList> FileTagMetadata::namesOfOpenItem(int fd, const QByteArray& path)
{
    return read([&](void* buffer, size_t size) { return ExtendedAttributes::get(fd, attributeName, buffer, size); },
                path);
}

Result<QStringList> FileTagMetadata::namesAt(int directory, const QByteArray& name, const QByteArray& path)
{
    if (!relativeReadsWork.load(std::memory_order_relaxed))
        return namesAtPath(path);
    bool fallBack = false;
    Result<QStringList> names = read(
        [&](void* buffer, size_t size) {
            if (fallBack)
                return ExtendedAttributes::get(path, attributeName, buffer, size);
            const XattrResult result = getRelative(directory, name, buffer, size);
            if (result.ok() || result.error == ExtendedAttributes::noAttribute || result.error == ERANGE
                || result.error == ExtendedAttributes::notSupported)
                return result;
            // Any other failure is the path's to give: the call may be unknown to the kernel
            // (ENOSYS) or refused by a system-call filter (EPERM), and then every later read
            // goes by path too.
            if (result.error == ENOSYS || result.error == EPERM)
                relativeReadsWork.store(false, std::memory_order_relaxed);
            fallBack = true;
            return ExtendedAttributes::get(path, attributeName, buffer, size);
        },
        path);
    return names;
}

template <typename Get>
Result<QStringList> FileTagMetadata::read(const Get& get, const QByteArray& path)
{
    QByteArray value;
    int attemptsLeft = attempts;
    for (;;) {
        const XattrResult size = get(nullptr, 0);
        if (!size.ok()) {
            if (size.error == ExtendedAttributes::noAttribute || size.error == ExtendedAttributes::notSupported)
                return QStringList();
            return Error::posix(size.error, displayPath(path));
        }
        if (size.size > maximumValueSize)
            return metadataError(tooLargeText());
        if (size.size == 0)
            return QStringList();

        value = QByteArray(size.size, Qt::Uninitialized);
        const XattrResult got = get(value.data(), size_t(value.size()));
        if (got.ok()) {
            value.truncate(got.size);
            break;
        }
        // The value grew or vanished since its size was asked: ask again, a few times.
        if (got.error == ERANGE || got.error == ExtendedAttributes::noAttribute) {
            if (--attemptsLeft == 0)
                return metadataError(keptChangingText());
            continue;
        }
        return Error::posix(got.error, displayPath(path));
    }

    if (!isValidUtf8(value))
        return metadataError(invalidText());
    QStringList result;
    for (const QString& stored : QString::fromUtf8(value).split(QLatin1Char(','))) {
        const QString entry = trimSpaces(stored);
        if (!entry.isEmpty())
            result.append(tagName(entry));
    }
    return result;
}

Status FileTagMetadata::setNames(const QUrl& url, const QStringList& names)
{
    for (const QString& name : names) {
        if (name.isEmpty())
            return Error::invalid(QStringLiteral("A tag name can’t be empty."));
        if (name.contains(QLatin1Char(',')))
            return Error::invalid(QStringLiteral("The tag “%1” can’t be stored because it contains a comma.").arg(name));
    }
    const QByteArray path = url.isLocalFile() ? pathBytes(url) : QByteArray();
    if (names.isEmpty()) {
        const XattrResult removed = ExtendedAttributes::remove(path, attributeName);
        if (!removed.ok() && removed.error != ExtendedAttributes::noAttribute)
            return Error::posix(removed.error, urlPath(url));
        return {};
    }
    const QByteArray value = names.join(QLatin1Char(',')).toUtf8();
    // A longer value could be stored on some file systems but never read back.
    if (value.size() > maximumValueSize)
        return Error::invalid(QStringLiteral("These tags are too long to store."));
    const XattrResult written = ExtendedAttributes::set(path, attributeName, value.constData(), size_t(value.size()));
    if (!written.ok())
        return Error::posix(written.error, urlPath(url));
    return {};
}

} // namespace dozi
