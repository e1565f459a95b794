#include "BenchCommand.h"

#include "common/FileUrl.h"
#include "smartreview/SmartReviewService.h"
#include "space/ScanObserver.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <optional>
#include <vector>

namespace {

const QString usage = QStringLiteral(
    "usage: dozi-bench smart-review ROOT [--downloads] [--duplicates] [--app-root D]... [--cache-root D]... "
    "[--leftover-root D]... [--max-entries N] [--max-seconds S] [--max-hash-bytes N] [--max-file-bytes N] "
    "[--hashed-list FILE]");

// The files whose contents the scan read for a digest, in the order it opened them.
class HashedFiles : public dozi::ScanObserver {
public:
    void opened(const QUrl& file) override { paths.push_back(dozi::pathBytes(file)); }
    std::vector<QByteArray> paths;
};

QUrl absolute(const QString& path) { return dozi::fileUrlFromBytes(QFile::encodeName(QDir::current().absoluteFilePath(path))); }

// Scans as Smart Clean does, for the user's home folder, and prints one JSON line: each
// section's availability and candidate count, the counters and whether a limit cut the scan.
// With --hashed-list, also writes the paths of the files it hashed to FILE, each ended by NUL
// (for `xargs -0`).
int runSmartReview(const QStringList& arguments)
{
    QString root;
    bool downloads = false;
    bool duplicates = false;
    std::vector<QUrl> applications, caches, leftovers;
    int maxEntries = 20000;
    double maxSeconds = 15;
    qint64 maxHashBytes = 1LL << 30;
    qint64 maxFileBytes = 256LL << 20;
    QString hashedList;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        const bool hasValue = i + 1 < arguments.size();
        bool ok = true;
        if (argument == QLatin1String("--downloads"))
            downloads = true;
        else if (argument == QLatin1String("--duplicates"))
            duplicates = true;
        else if (argument == QLatin1String("--app-root") && hasValue)
            applications.push_back(absolute(arguments.at(++i)));
        else if (argument == QLatin1String("--cache-root") && hasValue)
            caches.push_back(absolute(arguments.at(++i)));
        else if (argument == QLatin1String("--leftover-root") && hasValue)
            leftovers.push_back(absolute(arguments.at(++i)));
        else if (argument == QLatin1String("--max-entries") && hasValue)
            maxEntries = arguments.at(++i).toInt(&ok);
        else if (argument == QLatin1String("--max-seconds") && hasValue)
            maxSeconds = arguments.at(++i).toDouble(&ok);
        else if (argument == QLatin1String("--max-hash-bytes") && hasValue)
            maxHashBytes = arguments.at(++i).toLongLong(&ok);
        else if (argument == QLatin1String("--max-file-bytes") && hasValue)
            maxFileBytes = arguments.at(++i).toLongLong(&ok);
        else if (argument == QLatin1String("--hashed-list") && hasValue)
            hashedList = arguments.at(++i);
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
    const dozi::SmartReviewService service(dozi::fileUrl(QDir::homePath()));
    const dozi::SmartReviewOptions options(downloads, duplicates, applications, caches, {}, leftovers, {}, 500000000,
                                           maxEntries, maxSeconds, maxHashBytes, maxFileBytes);
    HashedFiles hashed;
    std::optional<dozi::ScanObserver::Scoped> listening;
    if (!hashedList.isEmpty())
        listening.emplace(hashed);
    const dozi::Result<dozi::SmartReviewResult> result = service.scan(absolute(root), options, dozi::Date::now());
    listening.reset();
    if (!result.ok()) {
        dozi::bench::printError(result.error().text());
        return 1;
    }
    if (!hashedList.isEmpty()) {
        QFile out(hashedList);
        bool written = out.open(QIODevice::WriteOnly | QIODevice::Truncate);
        for (const QByteArray& path : hashed.paths)
            written = written && out.write(path + '\0') == path.size() + 1;
        if (!written || !out.flush()) {
            dozi::bench::printError(QStringLiteral("cannot write %1: %2").arg(hashedList, out.errorString()));
            return 1;
        }
    }
    QJsonObject sections;
    for (const dozi::SmartReviewSection& section : result->sections)
        sections.insert(section.category.rawValue(),
                        QJsonObject{{QStringLiteral("availability"), dozi::caseName(section.availability)},
                                    {QStringLiteral("candidates"), qint64(section.candidates.size())}});
    const QJsonObject line{{QStringLiteral("sections"), sections},
                           {QStringLiteral("scanned"), result->scannedCount},
                           {QStringLiteral("skipped"), result->skippedCount},
                           {QStringLiteral("hashedBytes"), result->hashedBytes},
                           {QStringLiteral("groups"), qint64(result->duplicateGroups.size())},
                           {QStringLiteral("issues"), qint64(result->issues.size())},
                           {QStringLiteral("truncated"), result->truncated}};
    dozi::bench::printOut(QJsonDocument(line).toJson(QJsonDocument::Compact));
    return 0;
}

} // namespace

DOZI_BENCH_COMMAND("smart-review",
                   "ROOT [--downloads] [--duplicates] [--app-root D]... [--cache-root D]... [--leftover-root D]... "
                   "[--max-entries N] [--max-seconds S] [--max-hash-bytes N] [--max-file-bytes N] [--hashed-list FILE]",
                   runSmartReview);
