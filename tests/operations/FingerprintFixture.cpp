/*
 * Builds the fixed directory tree that the fingerprint tests measure, with small helpers that set
 * times, extended attributes and modes. A helper that fails reports it to the running test without
 * stopping it. Entries get their data, modes and attributes first, and a last pass sets the times.
 */
#include "FingerprintFixture.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace dozi::test {

void setTimes(const QString& path, long long seconds, long nanoseconds)
{
    // One value serves for both access and modification time. AT_SYMLINK_NOFOLLOW gives the times
    // to a link itself; without it the fixture's link would change notes.txt instead.
    const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    if (::utimensat(AT_FDCWD, path.toUtf8().constData(), times, AT_SYMLINK_NOFOLLOW) != 0)
        ADD_FAILURE() << "cannot set times of " << path.toStdString();
}

void setAttribute(const QString& path, const char* name, const QByteArray& value)
{
    if (::lsetxattr(path.toUtf8().constData(), name, value.constData(), size_t(value.size()), 0) != 0)
        ADD_FAILURE() << "cannot set " << name << " on " << path.toStdString();
}

void setMode(const QString& path, unsigned mode)
{
    // The umask does not apply to chmod, so the file gets exactly this mode however it was
    // created.
    if (::chmod(path.toUtf8().constData(), mode) != 0)
        ADD_FAILURE() << "cannot set the mode of " << path.toStdString();
}

void makeFingerprintFixture(const QString& root)
{
    makeDir(root);
    makeDir(root + "/sub/deep");

    writeFile(root + "/notes.txt", "hello fingerprint\n");
    setMode(root + "/notes.txt", 0640);
    setAttribute(root + "/notes.txt", "user.comment", "draft");
    // Stored order Work, Red (colour 6), Blue: the walk sorts them.
    setAttribute(root + "/notes.txt", "user.xdg.tags", "Work,Red\n6, ,Blue");

    writeFile(root + "/empty", "");
    setMode(root + "/empty", 0600);

    // Seven bytes over 1.5 MiB leave a partial last block when the file is read in blocks of 1
    // MiB. The byte pattern repeats after 251 bytes, a length that does not divide the block size.
    QByteArray big(1572864 + 7, Qt::Uninitialized);
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = char((i * 31) % 251);
    writeFile(root + "/big", big);
    setMode(root + "/big", 0644);

    if (::symlink("notes.txt", (root + "/link").toUtf8().constData()) != 0)
        ADD_FAILURE() << "cannot create the link";

    writeFile(root + "/sub/B", "B");
    writeFile(root + "/sub/a10", "ten");
    writeFile(root + "/sub/a2", "two");
    writeFile(root + QString::fromUtf8("/sub/\xc3\xa9"), "composed");
    writeFile(root + QString::fromUtf8("/sub/e\xcc\x81"), "decomposed");
    for (const char* name : {"B", "a10", "a2", "\xc3\xa9", "e\xcc\x81"})
        setMode(root + "/sub/" + QString::fromUtf8(name), 0644);
    setAttribute(root + "/sub/deep", "user.z", "1");
    setAttribute(root + "/sub/deep", "user.a", "2");
    setMode(root + "/sub/deep", 0700);
    setMode(root + "/sub", 0750);
    setMode(root, 0755);

    // Children first: creating an entry touches its folder's times.
    long long second = 1600000000;
    long nano = 123456789;
    for (const char* name : {"notes.txt", "empty", "big", "link", "sub/B", "sub/a10", "sub/a2", "sub/\xc3\xa9",
                             "sub/e\xcc\x81", "sub/deep", "sub", ""}) {
        // The empty last name stands for the root. Times rise by a second and a nanosecond per
        // entry: notes.txt gets 1600000000.123456789 and the root, twelfth in line,
        // 1600000011.123456800.
        const QString path = *name ? root + "/" + QString::fromUtf8(name) : root;
        setTimes(path, second++, nano++);
    }
}

} // namespace dozi::test
