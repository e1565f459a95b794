// The collection view tests' start: a QApplication whose dates and byte counts read the same
// everywhere.
#include "support/TestMain.h"

#include <QApplication>
#include <QLocale>

int main(int argc, char** argv)
{
    return dozi::test::runTestMain<QApplication>(argc, argv, true, [] {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    });
}
