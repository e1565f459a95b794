/*
 * Gives tests throwaway folders below one root and deletes them again. makeTestEnvironment builds
 * the folder tree for a whole test program and points the environment at it, so it has to run
 * before code that reads those variables; a TempDir covers one scope and deletes its folder when
 * destroyed. Both get a unique name from mkdtemp, and removeTree does the deleting, passing over
 * entries it cannot remove.
 */
#include "support/TempDir.h"

#include "common/FileUrl.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dozi::test {

static QString testRoot()
{
    // A non-empty variable in the environment wins over the macro of the same name, which is fixed
    // when the tests are built.
    const QByteArray overridden = qgetenv("DOZI_TEST_TMP");
    return overridden.isEmpty() ? QStringLiteral(DOZI_TEST_TMP) : QString::fromLocal8Bit(overridden);
}

QByteArray makeTestEnvironment()
{
    // mkdtemp replaces the six X in place, so it needs a writable buffer, which afterwards holds
    // the real path.
    QByteArray pattern = (testRoot() + QStringLiteral("/env-XXXXXX")).toLocal8Bit();
    if (!mkdtemp(pattern.data())) {
        fprintf(stderr, "cannot create a test folder under %s\n", qPrintable(testRoot()));
        return {};
    }
    for (const char* sub : {"/home", "/data", "/config", "/runtime", "/dozi"})
        QDir().mkpath(QString::fromLocal8Bit(pattern + sub));
    chmod((pattern + "/runtime").constData(), 0700);
    setenv("HOME", (pattern + "/home").constData(), 1);
    setenv("XDG_DATA_HOME", (pattern + "/data").constData(), 1);
    setenv("XDG_CONFIG_HOME", (pattern + "/config").constData(), 1);
    setenv("XDG_RUNTIME_DIR", (pattern + "/runtime").constData(), 1);
    setenv("DOZI_DATA_DIRECTORY", (pattern + "/dozi").constData(), 1);
    setenv("DOZI_TEST_ENV", pattern.constData(), 1);
    return pattern;
}

TempDir::TempDir()
{
    QByteArray pattern = (testRoot() + QStringLiteral("/t-XXXXXX")).toLocal8Bit();
    char* made = mkdtemp(pattern.data());
    if (!made)
        ADD_FAILURE() << "cannot create a temporary folder under " << testRoot().toStdString();
    path_ = QString::fromLocal8Bit(pattern);
}

TempDir::~TempDir() { removeTree(path_); }

QUrl TempDir::url(const QString& relative) const
{
    return fileUrl(relative.isEmpty() ? path_ : file(relative));
}

void writeFile(const QString& path, const QByteArray& contents)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        ADD_FAILURE() << "cannot write " << path.toStdString();
        return;
    }
    file.write(contents);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void makeDir(const QString& path)
{
    if (!QDir().mkpath(path))
        ADD_FAILURE() << "cannot create " << path.toStdString();
}

static int openUp(const char* path, const struct stat* st, int type, FTW*)
{
    if (type == FTW_D || type == FTW_DNR || (type != FTW_SL && type != FTW_SLN && S_ISDIR(st->st_mode)))
        chmod(path, 0700);
    // Zero keeps nftw walking; another value would end the walk early.
    return 0;
}

static int removeOne(const char* path, const struct stat*, int type, FTW*)
{
    if (type == FTW_DP)
        rmdir(path);
    else
        unlink(path);
    return 0;
}

void removeTree(const QString& path)
{
    if (path.isEmpty())
        return;
    const QByteArray bytes = path.toLocal8Bit();
    chmod(bytes.constData(), 0700);
    nftw(bytes.constData(), openUp, 32, FTW_PHYS);
    // FTW_DEPTH reports a folder after its contents, as rmdir takes only an empty one; FTW_PHYS
    // removes a link itself and leaves its target alone.
    nftw(bytes.constData(), removeOne, 32, FTW_PHYS | FTW_DEPTH);
}

bool runningAsRoot() { return geteuid() == 0; }

} // namespace dozi::test
