#pragma once

#include "model/FileEntry.h"

#include <QElapsedTimer>
#include <QString>

#include <vector>

namespace dozi::bench {

QElapsedTimer& processClock();
// 100,000 entries of mixed names, kinds and dates (a tenth are folders), in name order.
std::vector<FileEntry> generatedEntries(int count);
// A real folder of `count` empty files under the build tree, made once.
QString realFolder(int count);
int firstPaint(int argc, char** argv);
int shots(int argc, char** argv);

} // namespace dozi::bench
