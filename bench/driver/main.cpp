#include "BenchCommand.h"

#include <QCoreApplication>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    auto& commands = dozi::bench::benchCommands();
    if (arguments.isEmpty() || !commands.count(arguments.first())) {
        QString usage = QStringLiteral("usage: dozi-bench COMMAND ...\n");
        for (const auto& [name, info] : commands)
            usage += QStringLiteral("  dozi-bench %1 %2\n").arg(name, info.usage);
        dozi::bench::printError(usage.trimmed());
        return 2;
    }
    const QString name = arguments.takeFirst();
    return commands.at(name).run(arguments);
}
