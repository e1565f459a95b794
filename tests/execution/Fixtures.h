#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ostream>

// Readable values in test failures.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace dozi::test {

// A small tmpfs mounted on a fresh folder, for work that must cross file systems. Only
// root can mount here; `mounted()` is false otherwise and the caller skips.
class ScratchMount {
public:
    // `size` is tmpfs's size option ("64m", "3m").
    explicit ScratchMount(const char* size = "64m");
    ~ScratchMount();
    ScratchMount(const ScratchMount&) = delete;
    ScratchMount& operator=(const ScratchMount&) = delete;

    bool mounted() const { return mounted_; }
    const QString& why() const { return why_; }
    const QString& path() const { return path_; }
    QString file(const QString& relative) const { return path_ + QLatin1Char('/') + relative; }
    // Remounts the file system read-only (writes then fail with EROFS, even for root).
    bool makeReadOnly();

private:
    QString path_;
    QString why_;
    bool mounted_ = false;
};

#define DOZI_REQUIRE_SCRATCH_MOUNT(mount)                                                         \
    do {                                                                                          \
        if (!(mount).mounted())                                                                   \
            GTEST_SKIP() << "needs a second file system (tmpfs): " << (mount).why().toStdString(); \
    } while (false)

// A real file system of the kinds people plug in, made in an image file on a loop device and
// mounted on a fresh folder: exFAT through exfat-fuse, NTFS through ntfs-3g, ext2 with 128-byte
// inodes (whole-second times), ramfs (no user attributes) and tmpfs. Unmounted and detached on
// every path out. Needs root, loop devices and, for the FUSE ones, /dev/fuse: `mounted()` is
// false otherwise and `why()` says what was missing.
class MountedFileSystem {
public:
    enum class Kind { exfat, ntfs, ext2, ramfs, tmpfs };

    explicit MountedFileSystem(Kind kind);
    ~MountedFileSystem();
    MountedFileSystem(const MountedFileSystem&) = delete;
    MountedFileSystem& operator=(const MountedFileSystem&) = delete;

    static const char* name(Kind kind);

    bool mounted() const { return mounted_; }
    const QString& why() const { return why_; }
    const QString& path() const { return path_; }
    QString file(const QString& relative) const { return path_ + QLatin1Char('/') + relative; }

private:
    bool runTool(const QString& program, const QStringList& arguments, QByteArray* output = nullptr);

    Kind kind_;
    QString folder_; // holds the image and the mount point
    QString path_;
    QString loop_;
    QString why_;
    bool mounted_ = false;
};

#define DOZI_REQUIRE_MOUNTED(fs)                                                                         \
    do {                                                                                                 \
        if (!(fs).mounted())                                                                             \
            GTEST_SKIP() << "cannot mount " << MountedFileSystem::name(kind) << ": " << (fs).why().toStdString(); \
    } while (false)

struct stat statOf(const QString& path);
void setAttribute(const QString& path, const char* name, const QByteArray& value);
QMap<QByteArray, QByteArray> attributesOf(const QString& path); // security.* and trusted.* left out
void setTimes(const QString& path, long long seconds, long nanoseconds);
// Runs a program (no shell) and returns its standard output; fails the test on a non-zero exit.
QByteArray run(const QString& program, const QStringList& arguments);

// Every item under `root` (itself as "") with what a faithful copy keeps: type, mode bits,
// modification time to the nanosecond, attributes, link target or content.
QMap<QString, QString> describeTree(const QString& root);

} // namespace dozi::test
