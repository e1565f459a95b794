#pragma once

#include "common/Result.h"
#include "platform/UniqueFd.h"

#include <QByteArray>
#include <QUrl>

#include <atomic>
#include <cstddef>
#include <list>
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
//
// However deep the folders pinned, the process keeps only `openLimit` of their descriptors
// open, those used last: a folder whose descriptor was closed is opened again when next used,
// by name from the nearest folder above that is still open, each step checked to be the very
// folder pinned (device and inode).
class CreativePinnedDirectory : public std::enable_shared_from_this<CreativePinnedDirectory> {
    struct Token {};

public:
    using Ptr = std::shared_ptr<const CreativePinnedDirectory>;

    // The most descriptors of pinned folders the process keeps open when nobody uses them.
    static constexpr std::size_t openLimit = 128;

    // A pinned folder's open descriptor, which stays open while this is held.
    class Descriptor {
    public:
        Descriptor() = default;
        int get() const { return fd_ ? fd_->get() : -1; }
        explicit operator bool() const { return fd_ != nullptr; }

    private:
        friend class CreativePinnedDirectory;
        explicit Descriptor(std::shared_ptr<const UniqueFd> fd) : fd_(std::move(fd)) {}
        std::shared_ptr<const UniqueFd> fd_;
    };

    CreativePinnedDirectory(Token, UniqueFd descriptor, bool readable, const struct stat& identity, Ptr parent,
                            QByteArray name, std::optional<bool> mountRoot = std::nullopt);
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
    // all the listings finished before that check, not once per listing. A folder whose
    // descriptor was closed is opened again as it is checked, for a check of a folder below it,
    // which most often comes next; `keepOpen` false, for a folder with nothing below it, leaves
    // it closed.
    Status validate(quint64 since, bool keepOpen = true) const;
    // Only the last step of that check: that its name in the folder above still names it.
    Status validateInParent() const;

    // The lstat of the named item in this folder, validating the chain first when asked.
    Result<struct stat> metadata(const QByteArray& name, bool validateAncestry) const;

    // The folder's descriptor, opened again when it was closed; fails when the folder can no
    // longer be reached from the folders above as the very folder pinned.
    Result<Descriptor> descriptor() const;
    // How many descriptors of pinned folders are open now (for tests).
    static std::size_t openCount();
    // Whether the descriptor was opened for reading (otherwise it is an O_PATH handle).
    bool isReadable() const { return readable_; }
    // Whether `held`, this folder's descriptor, may have been read from before, so that its
    // position has moved; notes that it is read from now. A descriptor just opened has not.
    bool readBefore(const Descriptor& held) const;
    const struct stat& identity() const { return identity_; }
    // Whether the folder is the top of a mount (a file system's, or a bind mount's), as the
    // kernel told when it was pinned by name; nothing where it did not tell. A folder that is
    // not lies on the mount of the folder it was pinned in.
    std::optional<bool> isMountRoot() const { return mountRoot_; }
    const Ptr& parent() const { return parent_; }
    const QByteArray& name() const { return name_; }

    static QString containingFolderChangedText();

private:
    Result<Ptr> pinChild(const QByteArray& name, const struct stat* expected, bool forReading, bool validateFirst) const;
    // The descriptor if it is open now, marked as used last.
    Descriptor heldDescriptor() const;
    // Keeps `fd` as the descriptor (unless another thread opened one meanwhile) and closes
    // unused ones beyond the limit; answers the one kept.
    Descriptor keep(UniqueFd fd) const;
    // Opens the folder again by its name in `above`, checked to be the folder pinned.
    Result<Descriptor> reopenIn(const Descriptor& above) const;

    // Guarded by the process's list of open folders.
    mutable std::shared_ptr<const UniqueFd> descriptor_;
    mutable std::list<const CreativePinnedDirectory*>::iterator recentPlace_;
    mutable bool inRecent_ = false;
    bool readable_;
    struct stat identity_;
    std::optional<bool> mountRoot_;
    Ptr parent_;
    QByteArray name_;
    // The start, on the validation clock, of the latest validation that found this folder and
    // every folder above it in place.
    mutable std::atomic<quint64> confirmedAt_{0};
    // The descriptor read from last.
    mutable std::atomic<const UniqueFd*> readFrom_{nullptr};
};

} // namespace dozi
