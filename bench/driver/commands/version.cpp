#include "BenchCommand.h"

DOZI_BENCH_COMMAND("version", "", [](const QStringList&) {
    dozi::bench::printOut(QByteArray("dozi-bench ") + DOZI_VERSION);
    return 0;
});
