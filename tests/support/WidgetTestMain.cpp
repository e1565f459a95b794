// The widget tests' start: a QApplication in the Fusion style.
#include "support/TestMain.h"

#include <QApplication>
#include <QStyleFactory>

int main(int argc, char** argv)
{
    return dozi::test::runTestMain<QApplication>(argc, argv, true, [] {
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    });
}
