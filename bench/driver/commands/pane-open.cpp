// dozi-bench pane-open DIR: a pane on a temporary data folder, in an event loop: navigates to
// the folder, waits until it is listed, reads the displayed entries once and prints their
// count. With --first-publication it prints the milliseconds to the first published batch.
#include "BenchCommand.h"

#include "common/FileUrl.h"
#include "state/services/AppContext.h"
#include "state/window/PaneModel.h"
#include "storage/SQLiteStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

namespace {

int paneOpen(const QStringList& arguments)
{
    QStringList rest = arguments;
    const bool firstPublication = rest.removeAll(QStringLiteral("--first-publication")) > 0;
    if (rest.size() != 1) {
        dozi::bench::printError(QStringLiteral("usage: dozi-bench pane-open [--first-publication] DIR"));
        return 2;
    }
    QTemporaryDir data;
    auto opened = dozi::SQLiteStore::open(dozi::fileUrl(data.filePath(QStringLiteral("Dozi.sqlite"))));
    if (!opened.ok()) {
        dozi::bench::printError(opened.error().text());
        return 1;
    }
    std::shared_ptr<dozi::SQLiteStore> store(std::move(opened).value());
    auto context = dozi::AppContext::makeDefault(store);
    context->defaults = std::make_shared<dozi::MemoryUserDefaults>();

    QElapsedTimer timer;
    timer.start();
    dozi::PaneModel pane(dozi::fileUrl(QDir(rest.first()).absolutePath()), store, false, context);
    double firstMs = -1;
    QObject::connect(&pane, &dozi::PaneModel::entriesChanged, [&] {
        if (firstMs < 0 && !pane.entries().empty()) {
            firstMs = double(timer.nsecsElapsed()) / 1e6;
            if (firstPublication)
                QCoreApplication::quit();
        }
    });
    QObject::connect(&pane, &dozi::PaneModel::isLoadingChanged, [&] {
        if (!pane.isLoading())
            QCoreApplication::quit();
    });
    QCoreApplication::exec();
    if (pane.error()) {
        dozi::bench::printError(*pane.error());
        return 1;
    }
    if (firstPublication) {
        dozi::bench::printOut(QByteArray::number(firstMs, 'f', 3));
        return 0;
    }
    dozi::bench::printOut(QByteArray::number(qulonglong(pane.displayedEntries().size())));
    return 0;
}

} // namespace

DOZI_BENCH_COMMAND("pane-open", "[--first-publication] DIR", paneOpen);
