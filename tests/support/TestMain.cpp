// Every test binary starts here: user folders (home, data, config, runtime and Dozi's data
// folder) point into a fresh temporary folder, so no test touches the real Trash,
// settings or database.
#include "support/TempDir.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);

    const QByteArray home = dozi::test::makeTestEnvironment();
    if (home.isEmpty())
        return 1;

    QCoreApplication app(argc, argv);
    const int result = RUN_ALL_TESTS();
    dozi::test::removeTree(QString::fromLocal8Bit(home));
    return result;
}
