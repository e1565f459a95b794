#include "BenchCommand.h"

#include <QDir>

#include <cstdio>

namespace dozi::bench {

std::map<QString, BenchCommandInfo>& benchCommands()
{
    static std::map<QString, BenchCommandInfo> commands;
    return commands;
}

BenchCommandRegistrar::BenchCommandRegistrar(const QString& name, const QString& usage, BenchCommandFunction run)
{
    benchCommands()[name] = BenchCommandInfo{usage, std::move(run)};
}

void printOut(const QByteArray& text)
{
    fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stdout);
    fputc('\n', stdout);
    fflush(stdout);
}

void printError(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    fputc('\n', stderr);
}

QString benchDataFolder()
{
    const QByteArray folder = qgetenv("DOZI_DATA_DIRECTORY");
    if (!folder.isEmpty())
        return QString::fromLocal8Bit(folder);
    return QDir::current().filePath(QStringLiteral("dozi-bench"));
}

} // namespace dozi::bench
