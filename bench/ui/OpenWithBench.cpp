// The Open With list of one file from a warm index over 300 installed entries: the context
// menu asks for it each time it opens, so it must take well under a frame (target: 5 ms).
#include "platform/MimeAppsIndex.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace dozi;

namespace {

void openWithList(benchmark::State& state)
{
    QTemporaryDir root;
    const QString applications = root.path() + QStringLiteral("/share/applications");
    QDir().mkpath(applications + QStringLiteral("/vendor"));
    const char* const types[] = {"text/plain;", "image/png;image/jpeg;", "application/pdf;", "video/mp4;"};
    for (int i = 0; i < int(state.range(0)); ++i) {
        QFile file(applications + (i % 10 == 0 ? QStringLiteral("/vendor/app%1.desktop") : QStringLiteral("/app%1.desktop")).arg(i));
        if (!file.open(QIODevice::WriteOnly))
            state.SkipWithError("cannot write the fixture");
        file.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=Application %1\nExec=app%1 %F\nMimeType=%2\n")
                       .arg(i)
                       .arg(QString::fromLatin1(types[i % 4]))
                       .toUtf8());
    }
    QFile list(root.path() + QStringLiteral("/config/mimeapps.list"));
    QDir().mkpath(root.path() + QStringLiteral("/config"));
    if (list.open(QIODevice::WriteOnly))
        list.write("[Default Applications]\ntext/plain=app8.desktop;\n[Added Associations]\ntext/plain=app1.desktop;\n");
    MimeAppsIndex::Paths paths;
    paths.configHome = root.path() + QStringLiteral("/config");
    paths.dataHome = root.path() + QStringLiteral("/share");
    MimeAppsIndex index(paths);
    const QUrl file = QUrl::fromLocalFile(QStringLiteral("/home/user/notes/main.c"));
    benchmark::DoNotOptimize(index.applications(file, false));
    for (auto _ : state)
        benchmark::DoNotOptimize(index.applications(file, false));
    state.counters["entries"] = double(index.applications(file, false).size());
}
BENCHMARK(openWithList)->Arg(300)->Unit(benchmark::kMillisecond);

} // namespace
