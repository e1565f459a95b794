#include "listing/CreativeDirectoryCursor.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dozi {

namespace {

// As much as one read of the folder returns.
constexpr std::size_t recordBufferSize = 32 * 1024;

// The buffer of the cursor this thread ended last, for the next one it makes: a walk makes a
// cursor for each folder, and a block this size is among the dearest to allocate and free.
thread_local std::unique_ptr<char[]> spareRecords;

std::unique_ptr<char[]> recordBuffer()
{
    if (spareRecords)
        return std::move(spareRecords);
    return std::make_unique_for_overwrite<char[]>(recordBufferSize);
}

} // namespace

CreativeDirectoryCursor::CreativeDirectoryCursor(Token, CreativePinnedDirectory::Ptr directory, QString relativePath,
                                                 UniqueFd opened, CreativePinnedDirectory::Descriptor held,
                                                 CancellationFlag cancellation)
    : directory_(std::move(directory)), relativePath_(std::move(relativePath)), opened_(std::move(opened)),
      held_(std::move(held)), descriptor_(opened_ ? opened_.get() : held_.get()),
      records_(recordBuffer()), cancellation_(std::move(cancellation))
{
}

CreativeDirectoryCursor::~CreativeDirectoryCursor()
{
    if (!spareRecords)
        spareRecords = std::move(records_);
}

Result<std::unique_ptr<CreativeDirectoryCursor>> CreativeDirectoryCursor::create(CreativePinnedDirectory::Ptr directory,
                                                                                 QString relativePath,
                                                                                 CancellationFlag cancellation)
{
    Result<CreativePinnedDirectory::Descriptor> held = directory->descriptor();
    if (!held.ok())
        return held.error();
    UniqueFd opened;
    if (directory->isReadable()) {
        // Read from the beginning, whatever an earlier cursor read (a descriptor just opened is
        // there already).
        if (directory->readBefore(*held) && ::lseek(held->get(), 0, SEEK_SET) < 0)
            return lastPosixError();
    } else {
        // An O_PATH handle cannot be read: open the folder itself ("." of the handle), which
        // fails when reading it is not permitted.
        opened.reset(::openat(held->get(), ".", O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC));
        held.value() = {};
        if (!opened)
            return lastPosixError();
        struct stat st;
        if (::fstat(opened.get(), &st) != 0)
            return lastPosixError();
        if (st.st_dev != directory->identity().st_dev || st.st_ino != directory->identity().st_ino)
            return Error::changed(CreativePinnedDirectory::containingFolderChangedText());
    }
    return std::make_unique<CreativeDirectoryCursor>(Token{}, std::move(directory), std::move(relativePath),
                                                     std::move(opened), std::move(held).value(),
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
        if (position_ >= filled_) {
            const ssize_t read = ::getdents64(descriptor_, records_.get(), recordBufferSize);
            if (read < 0)
                return lastPosixError();
            if (read == 0) {
                ended_ = true;
                return std::optional<Child>();
            }
            filled_ = std::size_t(read);
            position_ = 0;
        }
        const auto* entry = reinterpret_cast<const struct dirent64*>(records_.get() + position_);
        position_ += entry->d_reclen;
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
