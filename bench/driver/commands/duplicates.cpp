/*
 * Turns one command line into a single run of the duplicate scanner and reports on the finished
 * result. Arguments are checked before the scan starts: a bad call ends with 2 and a failed scan
 * with 1, both through printError and before anything reaches printOut. The totals are summed here
 * from the groups the scan returns, and the group lines come from that same result, so asking for
 * them costs no second scan.
 */
#include "BenchCommand.h"

#include "common/FileUrl.h"
#include "space/DuplicateScanner.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// Scans a folder for exact duplicates and prints the counters as one JSON line; with
// --groups, then one line per group in the scanner's order.
namespace {

int runDuplicates(const QStringList& arguments)
{
    QString root;
    bool hidden = false;
    bool groups = false;
    bool unknown = false;
    // Options and folder may come in any order, but a second plain argument counts as unknown:
    // "photos music" is refused, "--groups photos" is not. A folder whose name starts with "--"
    // has to be given as "./--name".
    for (const QString& argument : arguments) {
        if (argument == QLatin1String("--hidden"))
            hidden = true;
        else if (argument == QLatin1String("--groups"))
            groups = true;
        else if (root.isEmpty() && !argument.startsWith(QLatin1String("--")))
            root = argument;
        else
            unknown = true;
    }
    if (root.isEmpty() || unknown) {
        dozi::bench::printError(QStringLiteral("usage: dozi-bench duplicates ROOT [--hidden] [--groups]"));
        return 2;
    }
    const QString path = QDir::current().absoluteFilePath(root);
    const dozi::DuplicateScanner scanner;
    const dozi::Result<dozi::DuplicateScanResult> result =
        scanner.scan(dozi::fileUrlFromBytes(QFile::encodeName(path)), hidden);
    if (!result.ok()) {
        dozi::bench::printError(result.error().text());
        return 1;
    }
    // Groups of size 0 stay in the group count but not in this one: sizes 0, 10 and 20 give groups
    // 3 and nonEmptyGroups 2.
    int nonEmpty = 0;
    qint64 reclaimable = 0;
    for (const dozi::DuplicateSet& group : result->groups) {
        if (group.size > 0)
            ++nonEmpty;
        reclaimable += group.reclaimableSize();
    }
    // Issues do not fail the command: it still returns 0, so a caller has to look at this array to
    // learn of them.
    QJsonArray issues;
    for (const dozi::ScanIssue& issue : result->issues)
        issues.append(QJsonObject{{QStringLiteral("path"), dozi::urlPath(issue.url)},
                                  {QStringLiteral("message"), issue.message}});
    const QJsonObject summary{{QStringLiteral("groups"), qint64(result->groups.size())},
                              {QStringLiteral("nonEmptyGroups"), nonEmpty},
                              {QStringLiteral("scanned"), result->scannedCount},
                              {QStringLiteral("hashed"), result->hashedCount},
                              {QStringLiteral("skipped"), result->skippedCount},
                              {QStringLiteral("issues"), issues},
                              {QStringLiteral("reclaimableBytes"), reclaimable}};
    dozi::bench::printOut(QJsonDocument(summary).toJson(QJsonDocument::Compact));
    // Groups of size 0 are printed too, so the number of lines matches "groups" in the summary,
    // not "nonEmptyGroups".
    if (groups) {
        for (const dozi::DuplicateSet& group : result->groups) {
            QJsonArray paths;
            for (const dozi::DuplicateMember& member : group.members)
                paths.append(dozi::urlPath(member.url()));
            dozi::bench::printOut(QJsonDocument(QJsonObject{{QStringLiteral("size"), group.size},
                                                            {QStringLiteral("paths"), paths}})
                                      .toJson(QJsonDocument::Compact));
        }
    }
    return 0;
}

} // namespace

DOZI_BENCH_COMMAND("duplicates", "ROOT [--hidden] [--groups]", runDuplicates);
