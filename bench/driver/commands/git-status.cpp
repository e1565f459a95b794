// dozi-bench git-status FOLDER [--repeat N]: reads the folder's git status N times (default 1)
// with a time-out of 3 seconds, as the path bar's badge does, and prints the last result as
// JSON (null outside a work tree), or its error.
#include "BenchCommand.h"

#include "common/FileUrl.h"
#include "developer/GitStatusService.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

int gitStatus(const QStringList& arguments)
{
    QStringList rest = arguments;
    int repeat = 1;
    const qsizetype flag = rest.indexOf(QStringLiteral("--repeat"));
    if (flag >= 0) {
        bool ok = false;
        repeat = flag + 1 < rest.size() ? rest.at(flag + 1).toInt(&ok) : 0;
        if (!ok || repeat < 1) {
            dozi::bench::printError(QStringLiteral("--repeat needs a whole number of at least 1"));
            return 2;
        }
        rest.remove(flag, 2);
    }
    if (rest.size() != 1) {
        dozi::bench::printError(QStringLiteral("usage: dozi-bench git-status FOLDER [--repeat N]"));
        return 2;
    }
    const QUrl folder = dozi::fileUrl(QDir(rest.first()).absolutePath());
    const dozi::GitStatusService service;
    dozi::Result<std::optional<dozi::GitFolderStatus>> status = std::optional<dozi::GitFolderStatus>();
    for (int i = 0; i < repeat; ++i)
        status = service.status(folder, 3.0);
    if (!status.ok()) {
        dozi::bench::printError(status.error().text());
        return 1;
    }
    if (!status.value()) {
        dozi::bench::printOut("null");
        return 0;
    }
    const dozi::GitFolderStatus& found = *status.value();
    QJsonObject object;
    object.insert(QStringLiteral("repository"), dozi::urlRecordText(found.repository));
    object.insert(QStringLiteral("branch"), found.branch);
    object.insert(QStringLiteral("changedCount"), found.changedCount);
    object.insert(QStringLiteral("isDetached"), found.isDetached);
    dozi::bench::printOut(QJsonDocument(object).toJson(QJsonDocument::Compact));
    return 0;
}

} // namespace

DOZI_BENCH_COMMAND("git-status", "FOLDER [--repeat N]", gitStatus);
