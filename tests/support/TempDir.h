#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace dozi::test {

// A fresh folder under the build tree's test-tmp, removed with its contents (and any
// read-only or execute-only folders inside) when the object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const QString& path() const { return path_; }
    QString file(const QString& relative) const { return path_ + QLatin1Char('/') + relative; }
    QUrl url(const QString& relative = {}) const;

private:
    QString path_;
};

// Small helpers for building fixtures.
void writeFile(const QString& path, const QByteArray& contents);
QByteArray readFile(const QString& path);
void makeDir(const QString& path);
// Removes a tree even where modes deny it (restores owner permissions first).
void removeTree(const QString& path);

// Points HOME, the XDG folders and Dozi's data folder into a fresh folder under the test root,
// so no test touches the real Trash, settings or database; answers that folder, or nothing
// (with a message) when it cannot be made.
QByteArray makeTestEnvironment();

// True when the test runs as root: permission errors cannot be forced then.
bool runningAsRoot();

} // namespace dozi::test

// Skips a test that needs an ordinary user; CI runs such tests again under setpriv.
#define DOZI_SKIP_IF_ROOT()                                                                      \
    do {                                                                                         \
        if (::dozi::test::runningAsRoot())                                                       \
            GTEST_SKIP() << "needs an unprivileged user to see permission errors (CI runs it "   \
                            "again under setpriv)";                                              \
    } while (false)
