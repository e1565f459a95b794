#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <map>

namespace dozi::bench {

// A subcommand gets its arguments (after its name) and returns the process exit status.
using BenchCommandFunction = std::function<int(const QStringList& arguments)>;

struct BenchCommandInfo {
    QString usage;
    BenchCommandFunction run;
};

std::map<QString, BenchCommandInfo>& benchCommands();

struct BenchCommandRegistrar {
    BenchCommandRegistrar(const QString& name, const QString& usage, BenchCommandFunction run);
};

// Prints to stdout / stderr with a trailing newline.
void printOut(const QByteArray& text);
void printError(const QString& text);

// The data folder: DOZI_DATA_DIRECTORY, else a "dozi-bench" folder in the current one.
QString benchDataFolder();

} // namespace dozi::bench

#define DOZI_BENCH_CONCAT2(a, b) a##b
#define DOZI_BENCH_CONCAT(a, b) DOZI_BENCH_CONCAT2(a, b)
// __COUNTER__, not __LINE__: batched builds put several commands' files in one unit.
#define DOZI_BENCH_COMMAND(name, usage, function)                                                 \
    static ::dozi::bench::BenchCommandRegistrar DOZI_BENCH_CONCAT(doziBenchCommand, __COUNTER__)( \
        QStringLiteral(name), QStringLiteral(usage), function)
