#pragma once

#include "common/Result.h"
#include "listing/CreativePinnedDirectory.h"
#include "model/FileEntry.h"
#include "platform/UniqueFd.h"

#include <QByteArray>
#include <QUrl>

#include <memory>
#include <sys/stat.h>

namespace dozi {

// A regular file opened once by descriptor inside a pinned folder, with the state it had when
// opened; validate() re-checks that neither the open file nor its name in the folder changed.
class CreativeLocalFile {
    struct Token {};

public:
    using Ptr = std::unique_ptr<CreativeLocalFile>;

    // A complete, local regular file given by path.
    static Result<Ptr> open(const QUrl& url);
    // The named regular file in an already pinned folder, which must still be the object
    // `expected` describes (device, inode, size, modification and change times). `url` is
    // the path the caller knows the file by and only fills the entry. With `checkedSince`
    // (a moment of CreativePinnedDirectory::now()), a chain check of the folder begun after it
    // stands for the one made before opening.
    static Result<Ptr> open(const QByteArray& name, CreativePinnedDirectory::Ptr parent, const struct stat& expected,
                            const QUrl& url, quint64 checkedSince = 0);

    CreativeLocalFile(Token, UniqueFd descriptor, const struct stat& before, FileEntry entry,
                      CreativePinnedDirectory::Ptr pinnedParent, QByteArray name);
    CreativeLocalFile(const CreativeLocalFile&) = delete;
    CreativeLocalFile& operator=(const CreativeLocalFile&) = delete;

    Status validate() const;
    // The same without the folder's chain: for a caller that checks the chain itself, later,
    // once for many files (the check must begin after this one).
    Status validateInFolder() const;

    int descriptor() const { return descriptor_.get(); }
    const struct stat& before() const { return before_; }
    const FileEntry& entry() const { return entry_; }
    const CreativePinnedDirectory::Ptr& pinnedParent() const { return pinnedParent_; }

private:
    UniqueFd descriptor_;
    struct stat before_;
    FileEntry entry_;
    CreativePinnedDirectory::Ptr pinnedParent_;
    // The directory-entry name the file was opened by (the entry's name may be repaired text).
    QByteArray name_;
};

} // namespace dozi
