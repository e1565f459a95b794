// dozi-uibench: the view benchmarks (Google Benchmark, offscreen), and
//   dozi-uibench first-paint DIR
// a process of its own that opens a 1200 × 800 file window on DIR with the real models and
// prints when the collection first paints an item and when it paints the folder listed, and
//   dozi-uibench shots OUTDIR
// pictures of the collection's looks, light and dark.
#include "CollectionBenchSupport.h"

#include <QApplication>
#include <QStyleFactory>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    dozi::bench::processClock().start();
    if (argc >= 3 && std::strcmp(argv[1], "first-paint") == 0)
        return dozi::bench::firstPaint(argc, argv);
    if (argc >= 3 && std::strcmp(argv[1], "shots") == 0)
        return dozi::bench::shots(argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
