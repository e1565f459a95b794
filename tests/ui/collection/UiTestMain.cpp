// The view tests' start: a QApplication (offscreen unless the caller chose a platform), with
// user folders in a fresh temporary folder as in every other test.
#include "support/TempDir.h"

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QLocale>

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    const QByteArray overridden = qgetenv("DOZI_TEST_TMP");
    const QByteArray root = overridden.isEmpty() ? QByteArray(DOZI_TEST_TMP) : overridden;
    QByteArray pattern = root + "/env-XXXXXX";
    if (!mkdtemp(pattern.data()))
        return 1;
    for (const char* sub : {"/home", "/data", "/config", "/runtime", "/dozi"})
        QDir().mkpath(QString::fromLocal8Bit(pattern + sub));
    chmod((pattern + "/runtime").constData(), 0700);
    setenv("HOME", (pattern + "/home").constData(), 1);
    setenv("XDG_DATA_HOME", (pattern + "/data").constData(), 1);
    setenv("XDG_CONFIG_HOME", (pattern + "/config").constData(), 1);
    setenv("XDG_RUNTIME_DIR", (pattern + "/runtime").constData(), 1);
    setenv("DOZI_DATA_DIRECTORY", (pattern + "/dozi").constData(), 1);
    setenv("DOZI_TEST_ENV", pattern.constData(), 1);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);

    QApplication app(argc, argv);
    // Dates and byte counts read the same everywhere.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const int result = RUN_ALL_TESTS();
    dozi::test::removeTree(QString::fromLocal8Bit(pattern));
    return result;
}
