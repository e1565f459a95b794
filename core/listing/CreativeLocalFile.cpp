#include "listing/CreativeLocalFile.h"

#include "common/FileUrl.h"
#include "listing/DirectoryService.h"
#include "platform/FileFlags.h"
#include "platform/FileIdentity.h"

#include <cerrno>
#include <fcntl.h>

namespace dozi {

namespace {

constexpr int fileFlags = O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;

bool sameTimes(const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool sameState(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size && sameTimes(a.st_mtim, b.st_mtim)
        && sameTimes(a.st_ctim, b.st_ctim);
}

bool isIncompleteDownload(const QUrl& url)
{
    const QString name = urlName(url);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return false;
    const QString extension = name.mid(dot + 1).toLower();
    for (const char* candidate : {"part", "partial", "crdownload", "download", "tmp"})
        if (extension == QLatin1String(candidate))
            return true;
    return false;
}

bool validName(const QByteArray& name)
{
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/') && !name.contains('\0');
}

} // namespace

CreativeLocalFile::CreativeLocalFile(Token, UniqueFd descriptor, const struct stat& before, FileEntry entry,
                                     CreativePinnedDirectory::Ptr pinnedParent, QByteArray name)
    : descriptor_(std::move(descriptor)), before_(before), entry_(std::move(entry)),
      pinnedParent_(std::move(pinnedParent)), name_(std::move(name))
{
}

Result<CreativeLocalFile::Ptr> CreativeLocalFile::open(const QUrl& url)
{
    Result<FileEntry> read = DirectoryService::entry(url);
    if (!read.ok())
        return read.error();
    FileEntry entry = std::move(read).value();
    if (entry.isDirectory || entry.isPackage || entry.isSymbolicLink || entry.availability != FileAvailability::local
        || entry.isDownloading || isIncompleteDownload(entry.url()))
        return Error::unavailable(QStringLiteral("Only a complete, local regular file can be inspected."));

    // open() resolves links in the parent's path before pinning it.
    Result<CreativePinnedDirectory::Ptr> parent = CreativePinnedDirectory::open(parentUrl(entry.url()));
    if (!parent.ok())
        return parent.error();
    const QByteArray name = urlNameBytes(entry.url());
    if (!validName(name))
        return Error::posix(EINVAL);
    Result<CreativePinnedDirectory::Descriptor> folder = parent.value()->descriptor();
    if (!folder.ok())
        return folder.error();
    UniqueFd fd(::openat(folder->get(), name.constData(), fileFlags));
    if (!fd)
        return lastPosixError();
    struct stat st;
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != entry.size || isDataless(st)
        || identityText(st) != entry.resourceIdentity())
        return Error::changed(QStringLiteral("This file changed or is not available locally."));
    return std::make_unique<CreativeLocalFile>(Token{}, std::move(fd), st, std::move(entry), std::move(parent).value(),
                                               name);
}

Result<CreativeLocalFile::Ptr> CreativeLocalFile::open(const QByteArray& name, CreativePinnedDirectory::Ptr parent,
                                                       const struct stat& expected, const QUrl& url,
                                                       quint64 checkedSince)
{
    DOZI_TRY(checkedSince != 0 ? parent->validate(checkedSince) : parent->validate());
    if (!validName(name))
        return Error::posix(EINVAL);
    Result<CreativePinnedDirectory::Descriptor> folder = parent->descriptor();
    if (!folder.ok())
        return folder.error();
    UniqueFd fd(::openat(folder->get(), name.constData(), fileFlags));
    if (!fd)
        return lastPosixError();
    struct stat st;
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || isDataless(st) || !sameState(st, expected))
        return Error::changed(QStringLiteral("The file changed before its content could be read."));

    // Made from the stat alone: the file is not classified and its tags are not read.
    const QString identity = identityText(st);
    FileEntry entry(FileEntry::idText(identity, url), url, urlName(url), false, false, false, qint64(st.st_size),
                    Date::fromUnixTimespec(st.st_mtim.tv_sec, st.st_mtim.tv_nsec), std::nullopt, FileKind::other,
                    FileAvailability::local, {}, true, false, identity);
    return std::make_unique<CreativeLocalFile>(Token{}, std::move(fd), st, std::move(entry), std::move(parent), name);
}

Status CreativeLocalFile::validate() const
{
    DOZI_TRY(pinnedParent_->validate());
    return validateInFolder();
}

Status CreativeLocalFile::validateInFolder() const
{
    // The name is checked before the open file: on Linux the file a rename replaced has its
    // change time bumped (its link count dropped), so checking the file first would report
    // every replacement as an edit.
    Result<struct stat> named = pinnedParent_->metadata(name_, false);
    if (!named.ok())
        return named.error();
    if (named.value().st_dev != before_.st_dev || named.value().st_ino != before_.st_ino)
        return Error::changed(QStringLiteral("The file’s directory entry changed during inspection."));
    struct stat now;
    if (::fstat(descriptor_.get(), &now) != 0 || !sameState(now, before_) || isDataless(now))
        return Error::changed(entry_.name + QStringLiteral(" changed during inspection. Try again."));
    return {};
}

} // namespace dozi
