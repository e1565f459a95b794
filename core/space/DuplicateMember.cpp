/*
 * Keeps a file as a few numbers and a place in its folder's shared block of names, and rebuilds
 * the URL and the full entry from them on demand. A member starts with what the walk's statx
 * shows; setRead later adds the creation date and writability. Tags lie in the folder, keyed by
 * the name's place.
 */
#include "space/DuplicateMember.h"

#include "common/FileUrl.h"
#include "listing/DirectoryService.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace dozi {

DuplicateMember::Folder::Name DuplicateMember::Folder::add(QByteArrayView name)
{
    // The place is taken before the append: adding "ab" and then "c" gives places 0 and 3, the
    // zero byte counting towards the place but not the length.
    const Name kept{quint32(names_.size()), quint16(name.size())};
    names_.append(name.data(), name.size());
    names_.append('\0');
    return kept;
}

DuplicateMember::DuplicateMember(QUrl folder, QByteArray name, const struct statx& item, QStringList tags,
                                 bool isWritable)
{
    QExplicitlySharedDataPointer<Folder> own(new Folder(std::move(folder)));
    const Folder::Name kept = own->add(name);
    // Tags go in while the folder is still mutable here; the member itself holds it as const.
    if (!tags.isEmpty())
        own->setTags(kept, std::move(tags));
    *this = DuplicateMember(QExplicitlySharedDataPointer<const Folder>(std::move(own)), kept, item);
    // Must follow the assignment above, which replaces every field and would reset these to their
    // defaults.
    setRead(item, isWritable);
}

DuplicateMember::DuplicateMember(QExplicitlySharedDataPointer<const Folder> folder, Folder::Name name,
                                 const struct statx& item)
    : folder_(std::move(folder)),
      device_(quint64(makedev(item.stx_dev_major, item.stx_dev_minor))),
      inode_(item.stx_ino),
      size_(qint64(item.stx_size)),
      modifiedSeconds_(item.stx_mtime.tv_sec),
      modifiedNanoseconds_(item.stx_mtime.tv_nsec),
      name_(name)
{
}

void DuplicateMember::setRead(const struct statx& item, bool isWritable)
{
    // The mask tells whether the file system supplied a creation date; without that bit the
    // seconds and nanoseconds mean nothing.
    hasAdded_ = (item.stx_mask & STATX_BTIME) != 0;
    addedSeconds_ = item.stx_btime.tv_sec;
    addedNanoseconds_ = item.stx_btime.tv_nsec;
    isWritable_ = isWritable;
}

Date DuplicateMember::modifiedAt() const
{
    return Date::fromUnixTimespec(modifiedSeconds_, modifiedNanoseconds_);
}

QByteArray DuplicateMember::nameBytes() const { return folder_ ? folder_->bytes(name_) : QByteArray(); }

QUrl DuplicateMember::url() const { return folder_ ? childUrlFromBytes(folder_->url(), nameBytes()) : QUrl(); }

QString DuplicateMember::name() const { return displayPath(nameBytes()); }

FileEntry DuplicateMember::entry() const
{
    // The statx the entry was read from, as far as an entry uses it: a regular file.
    struct statx item {};
    // The creation date's bit is restored only if it was there at reading, so a missing date is
    // not presented as a real one.
    item.stx_mask = STATX_BASIC_STATS | (hasAdded_ ? STATX_BTIME : 0u);
    item.stx_mode = S_IFREG;
    // Splits the number the constructor joined with makedev.
    item.stx_dev_major = major(dev_t(device_));
    item.stx_dev_minor = minor(dev_t(device_));
    item.stx_ino = inode_;
    item.stx_size = quint64(size_);
    item.stx_mtime.tv_sec = modifiedSeconds_;
    item.stx_mtime.tv_nsec = modifiedNanoseconds_;
    item.stx_btime.tv_sec = addedSeconds_;
    item.stx_btime.tv_nsec = addedNanoseconds_;
    const QUrl url = this->url();
    const QString path = urlPath(url);
    return DirectoryService::makeEntry(url, path, {}, name(), item, folder_ ? folder_->tags(name_) : QStringList(),
                                       isWritable_, FileKind::classify(url, false, false));
}

} // namespace dozi
