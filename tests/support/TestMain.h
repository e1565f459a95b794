#pragma once

// What every test program's main does: user folders (home, data, config, runtime and Dozi's
// data folder) point into a fresh temporary folder, so no test touches the real Trash,
// settings or database; programs with windows draw offscreen unless the caller chose a platform.
#include "support/TempDir.h"

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

#include <cstdlib>

namespace dozi::test {

template <class Application, class Prepare>
int runTestMain(int argc, char** argv, bool offscreen, Prepare prepare)
{
    testing::InitGoogleTest(&argc, argv);
    const QByteArray home = makeTestEnvironment();
    if (home.isEmpty())
        return 1;
    if (offscreen && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);

    Application app(argc, argv);
    prepare();
    const int result = RUN_ALL_TESTS();
    removeTree(QString::fromLocal8Bit(home));
    return result;
}

template <class Application>
int runTestMain(int argc, char** argv, bool offscreen)
{
    return runTestMain<Application>(argc, argv, offscreen, [] {});
}

} // namespace dozi::test
