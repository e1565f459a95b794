#include "smartreview/FinderTrashSender.h"

#include "platform/TrashLocations.h"

#include "common/FileUrl.h"

#include <QPromise>
#include <QStringList>

#include <memory>
#include <cerrno>
#include <system_error>
#include <thread>

namespace dozi {

namespace {

// The first failure's own text: it names the item by its place in the Trash, shortened.
QString firstFailureText(const TrashEmptyingReport& report)
{
    return report.firstError ? report.firstError->text() : QString();
}

} // namespace

std::optional<FinderTrashFailure> FinderTrashSender::failureFor(const TrashEmptyingReport& report)
{
    const bool allAnswered = report.unanswered.isEmpty() && !report.timedOut;
    if (report.failures == 0 && allAnswered)
        return std::nullopt;
    if (report.removed == 0 && report.foldersOpened == 0 && allAnswered)
        return FinderTrashFailure{FinderTrashFailure::trashNotEmptied,
                                  QStringLiteral("The Trash was not emptied. ") + firstFailureText(report)};
    QStringList told;
    if (report.failures > 0) {
        const QString count = report.failures == 1
            ? QStringLiteral("1 item could not be removed from the Trash.")
            : QStringLiteral("%1 items could not be removed from the Trash.").arg(report.failures);
        told.push_back(count + QStringLiteral(" First: ") + firstFailureText(report));
    }
    for (const QByteArray& place : report.unanswered)
        told.push_back(QStringLiteral("“%1” did not answer. Its Trash was left as it is.").arg(displayPath(place)));
    if (report.timedOut)
        told.push_back(QStringLiteral("Emptying the Trash did not end within 60 seconds. Dozi stopped; whatever it had "
                                      "not reached stays in the Trash."));
    return FinderTrashFailure{FinderTrashFailure::itemsLeftInTrash, told.join(QLatin1Char(' '))};
}

QFuture<std::optional<FinderTrashFailure>> FinderTrashSender::emptyTrash(
    const std::optional<QList<QByteArray>>& mountTops, TrashEmptier::Limits limits)
{
    auto promise = std::make_shared<QPromise<std::optional<FinderTrashFailure>>>();
    QFuture<std::optional<FinderTrashFailure>> future = promise->future();
    promise->start();
    // Detached: a quit never waits for a mount that stopped answering.
    try {
        std::thread([promise, mountTops, limits] {
            const TrashEmptyingReport report
                = TrashEmptier(mountTops ? *mountTops : TrashLocations::mountPoints(), limits).run();
            promise->addResult(failureFor(report));
            promise->finish();
        }).detach();
    } catch (const std::system_error&) {
        // Nothing was started, so nothing was removed.
        promise->addResult(FinderTrashFailure{FinderTrashFailure::trashNotEmptied,
                                              QStringLiteral("The Trash was not emptied. ") + Error::posix(EAGAIN).text()});
        promise->finish();
    }
    return future;
}

} // namespace dozi
