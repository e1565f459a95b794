// dozi-bench zip-validate ARCHIVE: runs every directory check on an archive, as planning does
// before offering an extraction, and prints the number of entries.
#include "BenchCommand.h"

#include "archive/SafeArchiveService.h"
#include "common/FileUrl.h"

#include <QDir>

namespace {

int zipValidate(const QStringList& arguments)
{
    if (arguments.size() != 1) {
        dozi::bench::printError(QStringLiteral("usage: dozi-bench zip-validate ARCHIVE"));
        return 2;
    }
    const auto entries = dozi::SafeArchiveService::entries(dozi::fileUrl(QDir(arguments.first()).absolutePath()));
    if (!entries.ok()) {
        dozi::bench::printError(entries.error().text());
        return 1;
    }
    dozi::bench::printOut(QByteArray::number(qulonglong(entries.value().size())));
    return 0;
}

} // namespace

DOZI_BENCH_COMMAND("zip-validate", "ARCHIVE", zipValidate);
