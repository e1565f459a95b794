#include "smartreview/FinderTrashSender.h"

#include "platform/SystemTrashProvider.h"

#include <QPromise>
#include <QThreadPool>

#include <memory>

namespace dozi {

namespace {

QThreadPool& senderThread()
{
    static QThreadPool pool;
    pool.setMaxThreadCount(1);
    return pool;
}

// The first failure's own text: it names the item by its place in the Trash, shortened.
QString firstFailureText(const TrashEmptyingReport& report)
{
    return report.firstError ? report.firstError->text() : QString();
}

} // namespace

std::optional<FinderTrashFailure> FinderTrashSender::failureFor(const TrashEmptyingReport& report)
{
    if (report.failures == 0)
        return std::nullopt;
    if (report.removed == 0 && report.foldersOpened == 0)
        return FinderTrashFailure{FinderTrashFailure::trashNotEmptied,
                                  QStringLiteral("The Trash was not emptied. ") + firstFailureText(report)};
    const QString count = report.failures == 1
        ? QStringLiteral("1 item could not be removed from the Trash.")
        : QStringLiteral("%1 items could not be removed from the Trash.").arg(report.failures);
    return FinderTrashFailure{FinderTrashFailure::itemsLeftInTrash,
                              count + QStringLiteral(" First: ") + firstFailureText(report)};
}

QFuture<std::optional<FinderTrashFailure>> FinderTrashSender::emptyTrash(
    const std::optional<QList<QByteArray>>& mountTops)
{
    auto promise = std::make_shared<QPromise<std::optional<FinderTrashFailure>>>();
    QFuture<std::optional<FinderTrashFailure>> future = promise->future();
    promise->start();
    senderThread().start([promise, mountTops] {
        const TrashEmptyingReport report
            = mountTops ? SystemTrashProvider::emptyTrash(*mountTops) : SystemTrashProvider::emptyTrash();
        promise->addResult(failureFor(report));
        promise->finish();
    });
    return future;
}

} // namespace dozi
