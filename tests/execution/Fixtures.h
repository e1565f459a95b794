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
