#pragma once

#include "common/FileUrl.h"
#include "support/TempDir.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <gtest/gtest.h>

#include <ostream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

// Readable failure messages for Qt values.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QUrl& url, std::ostream* out) { *out << url.toString().toStdString(); }

namespace dozi::test {

inline QByteArray encoded(const QString& path) { return QFile::encodeName(path); }

// Writes a file, making its folders first.
inline void put(const QString& path, const QByteArray& contents)
{
    QDir().mkpath(QFileInfo(path).path());
    writeFile(path, contents);
}

// Sets a file's modification time (and access time) without following a link.
inline void setModified(const QString& path, qint64 seconds, long nanoseconds = 0)
{
    const struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, encoded(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0) << path.toStdString();
}

inline struct stat statOf(const QString& path)
{
    struct stat item {};
    ::lstat(encoded(path).constData(), &item);
    return item;
}

// A mount made for one test, taken down on every path out of it.
class ScopedMount {
public:
    ScopedMount(const QString& source, const QString& target, const char* type, unsigned long flags)
    {
        mounted_ = ::mount(encoded(source).constData(), encoded(target).constData(), type, flags, nullptr) == 0;
        if (mounted_)
            target_ = encoded(target);
    }
    ~ScopedMount()
    {
        if (mounted_)
            ::umount2(target_.constData(), MNT_DETACH);
    }
    ScopedMount(const ScopedMount&) = delete;
    ScopedMount& operator=(const ScopedMount&) = delete;

    bool mounted() const { return mounted_; }

private:
    bool mounted_ = false;
    QByteArray target_;
};

inline QStringList pathsOf(const auto& entries)
{
    QStringList paths;
    for (const auto& entry : entries)
        paths << urlPath(entry.url());
    return paths;
}

} // namespace dozi::test
