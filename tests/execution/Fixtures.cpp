#include "Fixtures.h"

#include "support/TempDir.h"

#include <QCryptographicHash>
#include <QDir>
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

QString testRoot()
{
    const QByteArray overridden = qgetenv("DOZI_TEST_TMP");
    return overridden.isEmpty() ? QStringLiteral(DOZI_TEST_TMP) : QString::fromLocal8Bit(overridden);
}

} // namespace

ScratchMount::ScratchMount(const char* size)
{
    QByteArray pattern = (testRoot() + QStringLiteral("/mnt-XXXXXX")).toLocal8Bit();
    if (!mkdtemp(pattern.data())) {
        why_ = QStringLiteral("cannot create a mount point");
        return;
    }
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
    if (mounted_)
        ::umount2(path_.toLocal8Bit().constData(), MNT_DETACH);
    if (!path_.isEmpty())
        ::rmdir(path_.toLocal8Bit().constData());
}

bool ScratchMount::makeReadOnly()
{
    return mounted_ && ::mount(nullptr, path_.toLocal8Bit().constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

struct stat statOf(const QString& path)
{
    struct stat st {};
    EXPECT_EQ(::lstat(path.toUtf8().constData(), &st), 0) << path.toStdString() << ": " << std::strerror(errno);
    return st;
}

void setAttribute(const QString& path, const char* name, const QByteArray& value)
{
    ASSERT_EQ(::lsetxattr(path.toUtf8().constData(), name, value.constData(), size_t(value.size()), 0), 0)
        << path.toStdString() << " " << name << ": " << std::strerror(errno);
}

QMap<QByteArray, QByteArray> attributesOf(const QString& path)
{
    QMap<QByteArray, QByteArray> result;
    const QByteArray p = path.toUtf8();
    const ssize_t size = ::llistxattr(p.constData(), nullptr, 0);
    if (size <= 0)
        return result;
    QByteArray list(size, '\0');
    list.truncate(::llistxattr(p.constData(), list.data(), list.size()));
    for (const QByteArray& name : list.split('\0')) {
        if (name.isEmpty() || name.startsWith("security.") || name.startsWith("trusted."))
            continue;
        QByteArray value(65536, '\0');
        const ssize_t got = ::lgetxattr(p.constData(), name.constData(), value.data(), value.size());
        value.truncate(got < 0 ? 0 : got);
        result.insert(name, value);
    }
    return result;
}

void setTimes(const QString& path, long long seconds, long nanoseconds)
{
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

static void describe(const QString& path, const QString& relative, QMap<QString, QString>& out)
{
    const struct stat st = statOf(path);
    QString line = QStringLiteral("type=%1 mode=%2 mtime=%3.%4")
                       .arg(st.st_mode & S_IFMT, 0, 8)
                       .arg(st.st_mode & 07777, 0, 8)
                       .arg(qlonglong(st.st_mtim.tv_sec))
                       .arg(qlonglong(st.st_mtim.tv_nsec));
    const auto attributes = attributesOf(path);
    for (auto it = attributes.begin(); it != attributes.end(); ++it)
        line += QStringLiteral(" xattr:%1=%2").arg(QString::fromUtf8(it.key()), QString::fromLatin1(it.value().toHex()));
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
