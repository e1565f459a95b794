/*
 * Gives execution tests throwaway file systems and helpers that set, read and describe file
 * metadata. Both mount classes do their work in the constructor, stop at the first step that
 * fails, store the reason in `why_` and leave `mounted_` false. Their destructors undo as much as
 * was reached, judging by the fields filled along the way. `describeTree` walks a folder through
 * `describe`, which draws on `statOf` and `attributesOf`, so two trees can be compared as two
 * maps.
 */
#include "Fixtures.h"

#include "support/TempDir.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace dozi::test {

namespace {

// The environment variable wins over the compiled-in folder of the same name; unset and empty
// count alike.
QString testRoot()
{
    const QByteArray overridden = qgetenv("DOZI_TEST_TMP");
    return overridden.isEmpty() ? QStringLiteral(DOZI_TEST_TMP) : QString::fromLocal8Bit(overridden);
}

} // namespace

ScratchMount::ScratchMount(const char* size)
{
    // `mkdtemp` overwrites the six X characters in place, so the pattern has to be a writable
    // buffer and holds the real folder name afterwards.
    QByteArray pattern = (testRoot() + QStringLiteral("/mnt-XXXXXX")).toLocal8Bit();
    if (!mkdtemp(pattern.data())) {
        why_ = QStringLiteral("cannot create a mount point");
        return;
    }
    // Stored before the root check, so the destructor removes the folder even when nothing gets
    // mounted on it.
    path_ = QString::fromLocal8Bit(pattern);
    if (geteuid() != 0) {
        why_ = QStringLiteral("only root can mount a tmpfs here");
        return;
    }
    if (::mount("tmpfs", pattern.constData(), "tmpfs", 0, (QByteArray("size=") + size + ",mode=1777").constData()) != 0) {
        why_ = QStringLiteral("mount -t tmpfs failed: ") + QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    mounted_ = true;
}

ScratchMount::~ScratchMount()
{
    // The mount has to go before `rmdir`, which cannot remove a mount point. `MNT_DETACH` takes it
    // out of the tree at once, even while a test still holds a file open on it.
    if (mounted_)
        ::umount2(path_.toLocal8Bit().constData(), MNT_DETACH);
    if (!path_.isEmpty())
        ::rmdir(path_.toLocal8Bit().constData());
}

bool ScratchMount::makeReadOnly()
{
    // A remount finds the file system by its target, so the source and type can stay null.
    return mounted_ && ::mount(nullptr, path_.toLocal8Bit().constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

const char* MountedFileSystem::name(Kind kind)
{
    switch (kind) {
    case Kind::exfat:
        return "exFAT";
    case Kind::ntfs:
        return "NTFS";
    case Kind::ext2:
        return "ext2 (128-byte inodes)";
    case Kind::ramfs:
        return "ramfs";
    case Kind::tmpfs:
        return "tmpfs";
    }
    return "?";
}

bool MountedFileSystem::runTool(const QString& program, const QStringList& arguments, QByteArray* output)
{
    // Checked apart from running it, so the skip text can tell a missing tool from one that
    // failed.
    if (!QFileInfo(program).isExecutable()) {
        why_ = program + QStringLiteral(" is not installed");
        return false;
    }
    QProcess process;
    process.start(program, arguments);
    // `waitForFinished` returns false both when the program never started and when 60 seconds ran
    // out. In the second case destroying `process` kills the program.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        why_ = program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
        return false;
    }
    if (output)
        *output = process.readAllStandardOutput();
    return true;
}

MountedFileSystem::MountedFileSystem(Kind kind) : kind_(kind)
{
    QByteArray pattern = (testRoot() + QStringLiteral("/fs-XXXXXX")).toLocal8Bit();
    if (!mkdtemp(pattern.data())) {
        why_ = QStringLiteral("cannot create a folder for the image");
        return;
    }
    // From here on the destructor has a folder to remove, whichever later step fails.
    folder_ = QString::fromLocal8Bit(pattern);
    path_ = folder_ + QStringLiteral("/mnt");
    QDir().mkpath(path_);
    if (geteuid() != 0) {
        why_ = QStringLiteral("only root can mount file systems here");
        return;
    }
    const QByteArray point = path_.toLocal8Bit();
    // These two live in memory and need neither image nor loop device, so `loop_` stays empty and
    // the destructor has nothing to detach. Only tmpfs is given a size.
    if (kind == Kind::ramfs || kind == Kind::tmpfs) {
        const char* type = kind == Kind::ramfs ? "ramfs" : "tmpfs";
        if (::mount(type, point.constData(), type, 0, kind == Kind::tmpfs ? "size=64m" : nullptr) != 0) {
            why_ = QStringLiteral("mount -t %1 failed: %2").arg(type, QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        mounted_ = true;
        return;
    }
    const bool fuse = kind == Kind::exfat || kind == Kind::ntfs;
    if (fuse && ::access("/dev/fuse", R_OK | W_OK) != 0) {
        why_ = QStringLiteral("/dev/fuse is missing");
        return;
    }
    if (::access("/dev/loop-control", R_OK | W_OK) != 0) {
        why_ = QStringLiteral("no loop devices (/dev/loop-control)");
        return;
    }
    const QString image = folder_ + QStringLiteral("/image");
    {
        // The inner scope closes the file before a mkfs tool opens it. Resizing sets the length to
        // 67,108,864 bytes without writing any data.
        QFile file(image);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(64 * 1024 * 1024)) {
            why_ = QStringLiteral("cannot create the image");
            return;
        }
    }
    bool made = false;
    switch (kind) {
    case Kind::exfat:
        made = runTool(QStringLiteral("/usr/sbin/mkfs.exfat"), {image});
        break;
    case Kind::ntfs:
        made = runTool(QStringLiteral("/usr/sbin/mkntfs"), {QStringLiteral("-F"), QStringLiteral("-f"), QStringLiteral("-q"), image});
        break;
    case Kind::ext2:
        made = runTool(QStringLiteral("/usr/sbin/mkfs.ext2"),
                       {QStringLiteral("-q"), QStringLiteral("-F"), QStringLiteral("-I"), QStringLiteral("128"), image});
        break;
    default:
        break;
    }
    if (!made)
        return;
    QByteArray device;
    if (!runTool(QStringLiteral("/usr/sbin/losetup"), {QStringLiteral("-f"), QStringLiteral("--show"), image}, &device))
        return;
    // `losetup --show` prints the chosen device followed by a newline, which must go before the
    // name is used as an argument. Storing it before the mount lets the destructor detach it if
    // mounting fails.
    loop_ = QString::fromLocal8Bit(device).trimmed();
    switch (kind) {
    case Kind::exfat:
        mounted_ = runTool(QStringLiteral("/usr/sbin/mount.exfat-fuse"), {loop_, path_});
        break;
    case Kind::ntfs:
        mounted_ = runTool(QStringLiteral("/usr/bin/ntfs-3g"), {loop_, path_});
        break;
    default:
        mounted_ = runTool(QStringLiteral("/usr/bin/mount"), {QStringLiteral("-t"), QStringLiteral("ext2"), loop_, path_});
        break;
    }
}

MountedFileSystem::~MountedFileSystem()
{
    if (mounted_) {
        // FUSE file systems finish their writes when unmounted; a lazy unmount is the fallback.
        if (::umount2(path_.toLocal8Bit().constData(), 0) != 0)
            ::umount2(path_.toLocal8Bit().constData(), MNT_DETACH);
    }
    // The order is unmount, detach, delete: the file system uses the device, and the device uses
    // the image inside `folder_`.
    if (!loop_.isEmpty()) {
        QProcess detach;
        detach.start(QStringLiteral("/usr/sbin/losetup"), {QStringLiteral("-d"), loop_});
        detach.waitForFinished(30000);
    }
    if (!folder_.isEmpty())
        removeTree(folder_);
}

struct stat statOf(const QString& path)
{
    // `lstat` describes a link itself and not its target. On failure the test is marked failed but
    // goes on, and the caller gets a zeroed struct.
    struct stat st {};
    EXPECT_EQ(::lstat(path.toUtf8().constData(), &st), 0) << path.toStdString() << ": " << std::strerror(errno);
    return st;
}

// A failed `ASSERT_EQ` leaves this function only; the calling test carries on, marked as failed.
// The same holds for `setTimes`.
void setAttribute(const QString& path, const char* name, const QByteArray& value)
{
    ASSERT_EQ(::lsetxattr(path.toUtf8().constData(), name, value.constData(), size_t(value.size()), 0), 0)
        << path.toStdString() << " " << name << ": " << std::strerror(errno);
}

QMap<QByteArray, QByteArray> attributesOf(const QString& path)
{
    QMap<QByteArray, QByteArray> result;
    const QByteArray p = path.toUtf8();
    // The first call, with no buffer, asks for the size of the name list. Zero (no attributes) and
    // -1 (an error, such as no support) both give an empty map.
    const ssize_t size = ::llistxattr(p.constData(), nullptr, 0);
    if (size <= 0)
        return result;
    QByteArray list(size, '\0');
    list.truncate(::llistxattr(p.constData(), list.data(), list.size()));
    // The names arrive as one block, each ended by a zero byte, so the split yields an empty last
    // piece that has to be skipped.
    for (const QByteArray& name : list.split('\0')) {
        if (name.isEmpty() || name.startsWith("security.") || name.startsWith("trusted."))
            continue;
        // 64 KiB is the largest attribute value Linux allows, so one read is enough. A value that
        // cannot be read is recorded as empty.
        QByteArray value(65536, '\0');
        const ssize_t got = ::lgetxattr(p.constData(), name.constData(), value.data(), value.size());
        value.truncate(got < 0 ? 0 : got);
        result.insert(name, value);
    }
    return result;
}

void setTimes(const QString& path, long long seconds, long nanoseconds)
{
    // The first entry is the access time, the second the modification time; both get the same
    // value.
    const struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.toUtf8().constData(), times, AT_SYMLINK_NOFOLLOW), 0)
        << path.toStdString() << ": " << std::strerror(errno);
}

QByteArray run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    const bool finished = process.waitForFinished(60000);
    EXPECT_TRUE(finished) << program.toStdString();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << program.toStdString() << ": " << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput();
}

// Adds one line for `path`, then recurses into folders. `relative` grows from "" to "/sub" and
// "/sub/f.txt", so trees under different roots produce equal keys.
static void describe(const QString& path, const QString& relative, QMap<QString, QString>& out)
{
    const struct stat st = statOf(path);
    // Type and mode are octal: a regular file with mode 0644 reads "type=100000 mode=644".
    // Nanoseconds are not padded, so 1300000000 s and 2 ns reads "mtime=1300000000.2".
    QString line = QStringLiteral("type=%1 mode=%2 mtime=%3.%4")
                       .arg(st.st_mode & S_IFMT, 0, 8)
                       .arg(st.st_mode & 07777, 0, 8)
                       .arg(qlonglong(st.st_mtim.tv_sec))
                       .arg(qlonglong(st.st_mtim.tv_nsec));
    const auto attributes = attributesOf(path);
    for (auto it = attributes.begin(); it != attributes.end(); ++it)
        line += QStringLiteral(" xattr:%1=%2").arg(QString::fromUtf8(it.key()), QString::fromLatin1(it.value().toHex()));
    // Links are recorded by their target text and never followed, so a dangling or circular link
    // is harmless to the walk.
    if (S_ISLNK(st.st_mode)) {
        char target[4096] = {};
        const ssize_t n = ::readlink(path.toUtf8().constData(), target, sizeof target - 1);
        line += QStringLiteral(" target=") + QString::fromUtf8(target, n < 0 ? 0 : n);
    } else if (S_ISREG(st.st_mode)) {
        line += QStringLiteral(" sha=") + QString::fromLatin1(
            QCryptographicHash::hash(readFile(path), QCryptographicHash::Sha256).toHex());
    }
    out.insert(relative, line);
    if (S_ISDIR(st.st_mode)) {
        // `Hidden` brings in dot files such as staging leftovers, and `System` brings in dangling
        // links, FIFOs and sockets, which Qt would otherwise leave out.
        const QStringList names = QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                                       QDir::Name);
        for (const QString& name : names)
            describe(path + QLatin1Char('/') + name, relative + QLatin1Char('/') + name, out);
    }
}

QMap<QString, QString> describeTree(const QString& root)
{
    QMap<QString, QString> out;
    describe(root, QString(), out);
    return out;
}

} // namespace dozi::test
