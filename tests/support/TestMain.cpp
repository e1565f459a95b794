// The start of the test programs without windows.
#include "support/TestMain.h"

#include <QCoreApplication>

int main(int argc, char** argv) { return dozi::test::runTestMain<QCoreApplication>(argc, argv, false); }
