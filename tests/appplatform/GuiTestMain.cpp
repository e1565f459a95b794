// The platform tests' start: a QGuiApplication, no widgets.
#include "support/TestMain.h"

#include <QGuiApplication>

int main(int argc, char** argv) { return dozi::test::runTestMain<QGuiApplication>(argc, argv, true); }
