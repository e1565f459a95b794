// dozi-bench insights ROOT: the insight of every direct subfolder of ROOT, asked of the
// folder insight cache as the interface asks it, printed as JSON once all have arrived.
#include "BenchCommand.h"

#include "common/FileUrl.h"
#include "listing/DirectoryService.h"
#include "presentation/FolderInsightCache.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QJsonObject insightJson(const dozi::FileEntry& folder, const dozi::FolderInsight& insight)
{
    QJsonObject counts;
    for (const auto& [kind, count] : insight.counts)
        counts.insert(kind.rawValue(), count);
    // Without a dominant kind the key stays in the object with a JSON null, so each record has the
    // same keys.
    const std::optional<dozi::FileKind> dominant = insight.dominantKind();
    return QJsonObject{
        {QStringLiteral("path"), dozi::urlPath(folder.url())},
        {QStringLiteral("countLabel"), insight.countLabel()},
        {QStringLiteral("sizeLabel"), insight.sizeLabel()},
        {QStringLiteral("coverage"), insight.coverage()},
        {QStringLiteral("dominantKind"), dominant ? QJsonValue(dominant->rawValue()) : QJsonValue()},
        {QStringLiteral("directCount"), insight.directCount},
        {QStringLiteral("scannedCount"), insight.scannedCount},
        {QStringLiteral("bytes"), insight.bytes},
        {QStringLiteral("counts"), counts},
        {QStringLiteral("peek"), qint64(insight.peek.size())},
    };
}

int insights(const QStringList& arguments)
{
    if (arguments.size() != 1) {
        dozi::bench::printError(QStringLiteral("usage: dozi-bench insights ROOT"));
        return 2;
    }
    const QUrl root = dozi::fileUrl(QDir(arguments.first()).absolutePath());
    auto entries = dozi::DirectoryService().entries(root, false);
    if (!entries.ok()) {
        dozi::bench::printError(entries.error().text());
        return 1;
    }
    std::vector<dozi::FileEntry> folders;
    for (const dozi::FileEntry& entry : *entries) {
        // Symbolic links are left out even when they can be navigated, so the output has no record
        // for them.
        if (entry.isNavigable() && !entry.isSymbolicLink)
            folders.push_back(entry);
    }
    // One slot per folder, sized before the first request: answers may arrive in any order, yet
    // the array keeps the order of the listing. If three folders answer as 2, 0, 1, they are still
    // printed as 0, 1, 2.
    std::vector<std::optional<QJsonObject>> results(folders.size());
    // Holds the full count before any request goes out, so an answer given during the loop cannot
    // bring it to zero while folders are still to be asked for.
    size_t remaining = folders.size();
    for (size_t i = 0; i < folders.size(); ++i) {
        // The callback refers to this function's locals and copies only the index, so the function
        // must not return before the last answer. The counter is a plain integer, which requires
        // the callbacks to run on this thread.
        dozi::FolderInsightCache::shared().request(folders[i], [&, i](const dozi::FolderInsight& insight) {
            results[i] = insightJson(folders[i], insight);
            if (--remaining == 0)
                QCoreApplication::quit();
        });
    }
    // A quit() made before exec() has no effect, so with no folders, or with all answers already
    // in, entering the loop here would wait for ever.
    if (remaining > 0)
        QCoreApplication::exec();
    QJsonArray array;
    // Each slot is filled by now, provided every folder answers exactly once: a second answer for
    // one would count down in place of another and leave that slot empty.
    for (const auto& result : results)
        array.append(*result);
    dozi::bench::printOut(QJsonDocument(array).toJson(QJsonDocument::Indented).trimmed());
    return 0;
}

} // namespace

DOZI_BENCH_COMMAND("insights", "ROOT", insights);
