// dozi-bench search ROOT QUERY: searches a folder tree by name (no tags, hidden items left
// out, no limit) and prints the number of matches.
#include "BenchCommand.h"

#include "common/FileUrl.h"
#include "search/SearchService.h"

#include <QDir>

#include <limits>

namespace {

int search(const QStringList& arguments)
{
    if (arguments.size() != 2) {
        dozi::bench::printError(QStringLiteral("usage: dozi-bench search ROOT QUERY"));
        return 2;
    }
    const QUrl root = dozi::fileUrl(QDir(arguments.at(0)).absolutePath());
    auto result = dozi::SearchService().search(root, arguments.at(1), {}, false, std::numeric_limits<int>::max());
    if (!result.ok()) {
        dozi::bench::printError(result.error().text());
        return 1;
    }
    for (const dozi::ScanIssue& issue : result->issues)
        dozi::bench::printError(dozi::urlPath(issue.url) + QStringLiteral(": ") + issue.message);
    dozi::bench::printOut(QByteArray::number(qulonglong(result->entries.size())));
    return 0;
}

} // namespace

DOZI_BENCH_COMMAND("search", "ROOT QUERY", search);
