#pragma once

#include "common/Result.h"
#include "platform/UniqueFd.h"

#include <QByteArray>
#include <QUrl>

#include <memory>
#include <optional>
#include <sys/stat.h>

namespace dozi {

// A folder opened once, reached from "/" one name at a time without following links, that
// remembers its device and inode and its parent chain and can re-check that chain. Every
// later access goes through its descriptor and a single name, so moving or replacing a folder
// on the way is noticed rather than followed.
//
// The descriptor is an O_PATH handle: it reaches children through folders the user may only
// search (execute-only), and a folder is opened for reading only when a cursor reads it.
// Names are raw bytes (Linux allows any byte but "/" and NUL).
class CreativePinnedDirectory : public std::enable_shared_from_this<CreativePinnedDirectory> {
    struct Token {};

public:
    using Ptr = std::shared_ptr<const CreativePinnedDirectory>;

    CreativePinnedDirectory(Token, UniqueFd descriptor, const struct stat& identity, Ptr parent, QByteArray name);
    ~CreativePinnedDirectory();
    CreativePinnedDirectory(const CreativePinnedDirectory&) = delete;
    CreativePinnedDirectory& operator=(const CreativePinnedDirectory&) = delete;

    // Pins the folder at the URL and every folder above it (symbolic links on the way are
    // resolved once, here); returns the innermost.
    static Result<Ptr> open(const QUrl& url);

    // Pins the sub-folder `name`; with `expected`, it must still be that object.
    Result<Ptr> child(const QByteArray& name, const struct stat* expected = nullptr) const;

    // Re-checks that every name from the root down still names, without following a link,
    // the very folder that was opened under it.
    Status validate() const;

    // The lstat of the named item in this folder, validating the chain first when asked.
    Result<struct stat> metadata(const QByteArray& name, bool validateAncestry) const;

    int descriptor() const { return descriptor_.get(); }
    const struct stat& identity() const { return identity_; }
    const Ptr& parent() const { return parent_; }
    const QByteArray& name() const { return name_; }

    static QString containingFolderChangedText();

private:
    UniqueFd descriptor_;
    struct stat identity_;
    Ptr parent_;
    QByteArray name_;
};

} // namespace dozi
