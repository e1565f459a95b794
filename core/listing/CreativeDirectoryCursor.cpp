#include "listing/CreativeDirectoryCursor.h"

#include "platform/UniqueFd.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

namespace dozi {

CreativeDirectoryCursor::CreativeDirectoryCursor(Token, CreativePinnedDirectory::Ptr directory, QString relativePath,
                                                 DIR* stream, CancellationFlag cancellation)
    : directory_(std::move(directory)), relativePath_(std::move(relativePath)), stream_(stream),
      cancellation_(std::move(cancellation))
{
}

CreativeDirectoryCursor::~CreativeDirectoryCursor()
{
    // closedir closes the descriptor the stream was opened on.
    if (stream_)
        ::closedir(stream_);
}

Result<std::unique_ptr<CreativeDirectoryCursor>> CreativeDirectoryCursor::create(CreativePinnedDirectory::Ptr directory,
                                                                                 QString relativePath,
                                                                                 CancellationFlag cancellation)
{
    UniqueFd fd;
    if (directory->isReadable()) {
        // A duplicate shares the pinned descriptor's read position: the stream is rewound below.
        fd.reset(::fcntl(directory->descriptor(), F_DUPFD_CLOEXEC, 0));
        if (!fd)
            return lastPosixError();
    } else {
        // An O_PATH handle cannot be read: open the folder itself ("." of the handle), which
        // fails when reading it is not permitted.
        fd.reset(::openat(directory->descriptor(), ".", O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC));
        if (!fd)
            return lastPosixError();
        struct stat st;
        if (::fstat(fd.get(), &st) != 0)
            return lastPosixError();
        if (st.st_dev != directory->identity().st_dev || st.st_ino != directory->identity().st_ino)
            return Error::changed(CreativePinnedDirectory::containingFolderChangedText());
    }
    DIR* stream = ::fdopendir(fd.get());
    if (!stream)
        return lastPosixError();
    fd.release();
    ::rewinddir(stream);
    return std::make_unique<CreativeDirectoryCursor>(Token{}, std::move(directory), std::move(relativePath), stream,
                                                     std::move(cancellation));
}

Result<std::optional<QByteArray>> CreativeDirectoryCursor::next(bool validateAncestry)
{
    if (validateAncestry)
        DOZI_TRY(directory_->validate());
    Result<std::optional<Child>> child = nextChild();
    if (!child.ok())
        return child.error();
    if (!child.value())
        return std::optional<QByteArray>();
    return std::optional<QByteArray>(child.value()->name.toByteArray());
}

Result<std::optional<CreativeDirectoryCursor::Child>> CreativeDirectoryCursor::nextChild()
{
    if (cancellation_.isCancelled())
        return Error::cancelled();
    if (ended_)
        return std::optional<Child>();
    for (;;) {
        errno = 0;
        const struct dirent* entry = ::readdir(stream_);
        if (!entry) {
            if (errno != 0)
                return lastPosixError();
            ended_ = true;
            return std::optional<Child>();
        }
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
            if (cancellation_.isCancelled())
                return Error::cancelled();
            continue;
        }
        return std::optional<Child>(Child{QByteArrayView(name, qsizetype(std::strlen(name))), entry->d_type});
    }
}

} // namespace dozi
