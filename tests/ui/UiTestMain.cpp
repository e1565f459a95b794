// The widget tests' start: a QApplication in the platform's default style.
#include "support/TestMain.h"

#include <QApplication>

int main(int argc, char** argv) { return dozi::test::runTestMain<QApplication>(argc, argv, true); }
