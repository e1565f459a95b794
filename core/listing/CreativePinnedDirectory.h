#pragma once

#include "common/Result.h"
#include "platform/UniqueFd.h"

#include <QByteArray>
#include <QUrl>

#include <atomic>
#include <memory>
#include <optional>
#include <sys/stat.h>

namespace dozi {

// A folder opened once, reached from "/" one name at a time without following links, that
// remembers its device and inode and its parent chain and can re-check that chain. Every
// later access goes through its descriptor and a single name, so moving or replacing a folder
// on the way is noticed rather than followed.
//
// Ancestors on the way down are O_PATH handles, which pass through folders the user may only
// search (execute-only). The folder itself is opened for reading (O_RDONLY) so a cursor can
// read it; where reading is not permitted it is pinned as an O_PATH handle all the same, so
// its children can still be reached by name. Names are raw bytes (Linux allows any byte but
// "/" and NUL).
class CreativePinnedDirectory : public std::enable_shared_from_this<CreativePinnedDirectory> {
    struct Token {};

public:
    using Ptr = std::shared_ptr<const CreativePinnedDirectory>;

    CreativePinnedDirectory(Token, UniqueFd descriptor, bool readable, const struct stat& identity, Ptr parent,
                            QByteArray name);
    ~CreativePinnedDirectory();
    CreativePinnedDirectory(const CreativePinnedDirectory&) = delete;
    CreativePinnedDirectory& operator=(const CreativePinnedDirectory&) = delete;

    // Pins the folder at the URL and every folder above it (symbolic links on the way are
    // resolved once, here); returns the innermost.
    static Result<Ptr> open(const QUrl& url);

    // Pins the sub-folder `name`; with `expected`, it must still be that object.
    Result<Ptr> child(const QByteArray& name, const struct stat* expected = nullptr) const;
    // Pins the sub-folder `name` without re-checking this folder's chain first: for a caller
    // that validates the new folder's chain once it is done with it (which covers this one).
    Result<Ptr> openChild(const QByteArray& name) const;
    // The same as a handle that only reaches the sub-folder's children by name (O_PATH): it
    // cannot be listed, and costs less to open.
    Result<Ptr> openChildHandle(const QByteArray& name) const;

    // A moment on the process's validation clock, for validate(since).
    static quint64 now();

    // Re-checks that every name from the root down still names, without following a link,
    // the very folder that was opened under it.
    Status validate() const;
    // The same check, made at some moment after `since`: a folder that a validation begun
    // after `since` already confirmed, with every folder above it, is not checked again. A
    // walk that lists many folders under the same ancestors checks each ancestor once for
    // all the listings finished before that check, not once per listing.
    Status validate(quint64 since) const;

    // The lstat of the named item in this folder, validating the chain first when asked.
    Result<struct stat> metadata(const QByteArray& name, bool validateAncestry) const;

    int descriptor() const { return descriptor_.get(); }
    // Whether the descriptor was opened for reading (otherwise it is an O_PATH handle).
    bool isReadable() const { return readable_; }
    const struct stat& identity() const { return identity_; }
    const Ptr& parent() const { return parent_; }
    const QByteArray& name() const { return name_; }

    static QString containingFolderChangedText();

private:
    Result<Ptr> pinChild(const QByteArray& name, const struct stat* expected, bool forReading, bool validateFirst) const;

    UniqueFd descriptor_;
    bool readable_;
    struct stat identity_;
    Ptr parent_;
    QByteArray name_;
    // The start, on the validation clock, of the latest validation that found this folder and
    // every folder above it in place.
    mutable std::atomic<quint64> confirmedAt_{0};
};

} // namespace dozi
