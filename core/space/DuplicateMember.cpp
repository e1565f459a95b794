#include "space/DuplicateMember.h"

#include "common/FileUrl.h"
#include "listing/DirectoryService.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace dozi {

DuplicateMember::DuplicateMember(QUrl folder, QByteArray name, const struct statx& item, QStringList tags,
                                 bool isWritable)
    : folder_(std::move(folder)),
      name_(std::move(name)),
      tags_(std::move(tags)),
      device_(quint64(makedev(item.stx_dev_major, item.stx_dev_minor))),
      inode_(item.stx_ino),
      size_(qint64(item.stx_size)),
      modifiedSeconds_(item.stx_mtime.tv_sec),
      addedSeconds_(item.stx_btime.tv_sec),
      modifiedNanoseconds_(item.stx_mtime.tv_nsec),
      addedNanoseconds_(item.stx_btime.tv_nsec),
      hasAdded_((item.stx_mask & STATX_BTIME) != 0),
      isWritable_(isWritable)
{
}

QUrl DuplicateMember::url() const { return childUrlFromBytes(folder_, name_); }

QString DuplicateMember::name() const { return displayPath(name_); }

FileEntry DuplicateMember::entry() const
{
    // The statx the entry was read from, as far as an entry uses it: a regular file.
    struct statx item {};
    item.stx_mask = STATX_BASIC_STATS | (hasAdded_ ? STATX_BTIME : 0u);
    item.stx_mode = S_IFREG;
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
    return DirectoryService::makeEntry(url, path, {}, name(), item, tags_, isWritable_,
                                       FileKind::classify(url, false, false));
}

} // namespace dozi
