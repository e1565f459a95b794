#include "BenchCommand.h"

#include "common/FileUrl.h"
#include "space/SpaceReviewService.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <map>

namespace {

const QString usage = QStringLiteral(
    "usage: dozi-bench space-review ROOT [--downloads] [--cache] [--days N] [--large BYTES] [--max-entries N]");

// Reviews a folder as the Space Review window does (for the user's home folder) and prints one
// JSON line: the counters, the candidates per category, their bytes and the issues.
int runSpaceReview(const QStringList& arguments)
{
    QString root;
    bool downloads = false;
    bool cache = false;
    int days = -1;
    qint64 large = 500000000;
    int maxEntries = 100000;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        const bool hasValue = i + 1 < arguments.size();
        bool ok = true;
        if (argument == QLatin1String("--downloads"))
            downloads = true;
        else if (argument == QLatin1String("--cache"))
            cache = true;
        else if (argument == QLatin1String("--days") && hasValue)
            days = arguments.at(++i).toInt(&ok);
        else if (argument == QLatin1String("--large") && hasValue)
            large = arguments.at(++i).toLongLong(&ok);
        else if (argument == QLatin1String("--max-entries") && hasValue)
            maxEntries = arguments.at(++i).toInt(&ok);
        else if (root.isEmpty() && !argument.startsWith(QLatin1String("--")))
            root = argument;
        else
            ok = false;
        if (!ok) {
            dozi::bench::printError(usage);
            return 2;
        }
    }
    if (root.isEmpty()) {
        dozi::bench::printError(usage);
        return 2;
    }
    if (days < 0)
        days = cache ? 30 : 90;
    const dozi::SpaceReviewService service(dozi::fileUrl(QDir::homePath()));
    const dozi::SpaceReviewOptions options(large, days, downloads, cache, {}, maxEntries);
    const QString path = QDir::current().absoluteFilePath(root);
    const dozi::Result<dozi::SpaceReviewResult> result =
        service.scan(dozi::fileUrlFromBytes(QFile::encodeName(path)), options, dozi::Date::now());
    if (!result.ok()) {
        dozi::bench::printError(result.error().text());
        return 1;
    }
    QJsonObject perCategory;
    for (const dozi::SpaceReviewCategory category : dozi::SpaceReviewCategory::allCases())
        perCategory.insert(category.rawValue(), 0);
    for (const dozi::SpaceReviewCandidate& candidate : result->candidates)
        perCategory.insert(candidate.category.rawValue(), perCategory.value(candidate.category.rawValue()).toInt() + 1);
    QJsonArray issues;
    for (const dozi::ScanIssue& issue : result->issues)
        issues.append(QJsonObject{{QStringLiteral("path"), dozi::urlPath(issue.url)},
                                  {QStringLiteral("message"), issue.message}});
    const QJsonObject line{{QStringLiteral("scanned"), result->scannedCount},
                           {QStringLiteral("skipped"), result->skippedCount},
                           {QStringLiteral("truncated"), result->truncated},
                           {QStringLiteral("candidates"), perCategory},
                           {QStringLiteral("logicalBytes"), result->logicalBytes()},
                           {QStringLiteral("issues"), issues}};
    dozi::bench::printOut(QJsonDocument(line).toJson(QJsonDocument::Compact));
    return 0;
}

} // namespace

DOZI_BENCH_COMMAND("space-review", "ROOT [--downloads] [--cache] [--days N] [--large BYTES] [--max-entries N]",
                   runSpaceReview);
