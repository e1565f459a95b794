// The widget tests' start: a QApplication (offscreen unless the caller chose a platform), with
// user folders in a fresh temporary folder as in every other test.
#include "support/TempDir.h"

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QStyleFactory>

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    const QByteArray pattern = dozi::test::makeTestEnvironment();
    if (pattern.isEmpty())
        return 1;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);

    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    const int result = RUN_ALL_TESTS();
    dozi::test::removeTree(QString::fromLocal8Bit(pattern));
    return result;
}
