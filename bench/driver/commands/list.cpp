// dozi-bench list DIR: lists a folder completely, as the search and review services do, and
// prints the number of entries. With --first-batch it instead prints the milliseconds until
// the first batch of 256 entries arrives, as a pane sees it.
#include "BenchCommand.h"

#include "common/FileUrl.h"
#include "listing/DirectoryService.h"

#include <QDir>
#include <QElapsedTimer>

#include <vector>

namespace {

int list(const QStringList& arguments)
{
    QStringList rest = arguments;
    const bool firstBatch = rest.removeAll(QStringLiteral("--first-batch")) > 0;
    if (rest.size() != 1) {
        dozi::bench::printError(QStringLiteral("usage: dozi-bench list [--first-batch] DIR"));
        return 2;
    }
    const QUrl url = dozi::fileUrl(QDir(rest.first()).absolutePath());
    dozi::DirectoryService service;

    if (firstBatch) {
        QElapsedTimer timer;
        timer.start();
        dozi::DirectoryBatchStream stream = service.batches(url, true, dozi::DirectoryService::listingBatchSize);
        auto batch = stream.next();
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        if (!batch.ok()) {
            dozi::bench::printError(batch.error().text());
            return 1;
        }
        dozi::bench::printOut(QByteArray::number(ms, 'f', 3));
        return 0;
    }

    auto entries = service.entries(url, true);
    if (!entries.ok()) {
        dozi::bench::printError(entries.error().text());
        return 1;
    }
    // The listing is kept until the process ends, as a pane keeps the folder it shows:
    // freeing 100,000 entries one by one is no part of listing them (about 50 ms here).
    static const auto* const kept = new std::vector<dozi::FileEntry>(std::move(entries).value());
    dozi::bench::printOut(QByteArray::number(qulonglong(kept->size())));
    return 0;
}

} // namespace

DOZI_BENCH_COMMAND("list", "[--first-batch] DIR", list);
