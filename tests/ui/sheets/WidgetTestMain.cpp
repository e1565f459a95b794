// The widget tests start here: a QApplication (offscreen unless the caller chose a platform)
// with user folders in a fresh temporary folder, as in every other test binary.
#include "support/TempDir.h"

#include <QByteArray>
#include <QApplication>
#include <QStyleFactory>
#include <QDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);

    const QByteArray overridden = qgetenv("DOZI_TEST_TMP");
    const QByteArray root = overridden.isEmpty() ? QByteArray(DOZI_TEST_TMP) : overridden;
    QByteArray pattern = root + "/env-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        fprintf(stderr, "cannot create a test folder under %s\n", root.constData());
        return 1;
    }
    const QByteArray home = pattern;
    for (const char* sub : {"/home", "/data", "/config", "/runtime", "/dozi"})
        QDir().mkpath(QString::fromLocal8Bit(home + sub));
    chmod((home + "/runtime").constData(), 0700);
    setenv("HOME", (home + "/home").constData(), 1);
    setenv("XDG_DATA_HOME", (home + "/data").constData(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/config").constData(), 1);
    setenv("XDG_RUNTIME_DIR", (home + "/runtime").constData(), 1);
    setenv("DOZI_DATA_DIRECTORY", (home + "/dozi").constData(), 1);
    setenv("DOZI_TEST_ENV", home.constData(), 1);

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    const int result = RUN_ALL_TESTS();
    dozi::test::removeTree(QString::fromLocal8Bit(home));
    return result;
}
