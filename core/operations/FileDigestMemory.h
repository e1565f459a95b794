#pragma once

#include <QByteArray>

#include <optional>

#include <sys/stat.h>

namespace dozi {

// Content digests of regular files that the fingerprint walk has read, remembered for the
// exact inode state they were read in (device, inode, size, modification and change time),
// so that a later fingerprint of the same unchanged file need not read it again.
//
// A digest is remembered only when nothing could have written the file without moving its
// change time: the whole read ran under a read lease (no writer was open when it began and
// none opened while it ran), the file's change time was already older than the file
// system's timestamp step when the read ended, and the file lives on a local disk file
// system whose writes through a mapping also move the change time. It is given back only
// while no writer has the file open. Anything else (another owner's file, a file system
// without leases, a file still being written) is simply read again.
//
// Process-wide and thread-safe.
class FileDigestMemory {
public:
    FileDigestMemory() = delete;

    // The digest remembered for the file open read-only as `fd` in the state `status`
    // (its fstat), when nobody has it open for writing now.
    static std::optional<QByteArray> recall(int fd, const struct stat& status);

    // One read of a whole file whose digest may be remembered. It takes a read lease on
    // `fd` (opened read-only, described by `status`, its lstat before it was opened) for as
    // long as it lives; the digest is remembered only if the file is still in `status` when
    // the read is done.
    class Reading {
    public:
        Reading(int fd, const struct stat& status);
        ~Reading();
        Reading(const Reading&) = delete;
        Reading& operator=(const Reading&) = delete;

        // After each block: once someone asks to open the file for writing the lease is
        // given up at once (they are not kept waiting) and nothing will be remembered.
        void checkBlock();
        // Nothing of this read will be remembered; the lease goes at once.
        void abandon() { release(); }
        // Remembers `digest` of `count` bytes when the read qualified (see above).
        void finish(const QByteArray& digest, qint64 count);

    private:
        void release();

        int fd_;
        struct stat status_;
        bool leased_ = false;
    };

    // Carries a remembered digest through a rename this process makes, which moves the
    // file's change time and nothing else. It holds a read lease on the file from before the
    // rename until it goes away, so nothing can write it in between: a fingerprint taken
    // meanwhile is given the digest. When it goes away the digest stays only if the new
    // change time has settled by then. Does nothing for anything but a regular file.
    class Renaming {
    public:
        explicit Renaming(const QByteArray& path);
        ~Renaming();
        Renaming(const Renaming&) = delete;
        Renaming& operator=(const Renaming&) = delete;

        // After the rename succeeded.
        void renamed();

    private:
        int fd_ = -1;
        struct stat before_ {};
        std::optional<struct stat> after_;
    };

    // Tests only: forgets every digest.
    static void forgetAll();
};

} // namespace dozi
