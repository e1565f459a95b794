#include "BenchCommand.h"

#include "common/ThreadHeap.h"

#include <QCoreApplication>

#include <string>
#include <unistd.h>

namespace {

#ifdef DOZI_BENCH_PARTNER
// Runs the partner driver beside this executable, which has every command, in this
// process's place with the same arguments; returns only if it cannot be run.
void handOver(char* argv[])
{
    char self[4096];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return;
    std::string partner(self, size_t(length));
    partner.erase(partner.rfind('/') + 1);
    partner += DOZI_BENCH_PARTNER;
    ::execv(partner.c_str(), argv);
}
#endif

} // namespace

int main(int argc, char* argv[])
{
    auto& commands = dozi::bench::benchCommands();
    const bool known = argc > 1 && commands.count(QString::fromLocal8Bit(argv[1]));
#ifdef DOZI_BENCH_PARTNER
    if (!known)
        handOver(argv);
#endif
    // As dozi sets it up, before any thread allocates.
    dozi::ThreadHeap::configure();
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    if (!known) {
        QString usage = QStringLiteral("usage: dozi-bench COMMAND ...\n");
        for (const auto& [name, info] : commands)
            usage += QStringLiteral("  dozi-bench %1 %2\n").arg(name, info.usage);
        dozi::bench::printError(usage.trimmed());
        return 2;
    }
    const QString name = arguments.takeFirst();
    return commands.at(name).run(arguments);
}
