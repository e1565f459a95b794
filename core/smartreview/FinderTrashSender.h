#pragma once

#include "platform/TrashEmptier.h"
#include "smartreview/FinderTrashFailure.h"

#include <QByteArray>
#include <QFuture>
#include <QList>

#include <optional>

namespace dozi {

// Carries out Empty Trash on this system: the trash provider's own folders are emptied
// (the same ones the engine trashes into), so every failure is seen. Runs on a thread of
// its own that nothing waits for at exit, never the engine's or Qt's global pool; the
// emptier's limits bound how long the future takes. A result without a failure is the
// reply without error.
class FinderTrashSender {
public:
    // `mountTops` defaults to every mount point of the system.
    static QFuture<std::optional<FinderTrashFailure>> emptyTrash(
        const std::optional<QList<QByteArray>>& mountTops = std::nullopt,
        TrashEmptier::Limits limits = TrashEmptier::Limits());

    // What an emptying came to, as the hand-off sees it: nothing left is no failure; no
    // trash folder that exists could be opened is "not emptied"; anything else left (items,
    // places that did not answer, the time running out) is told in one text.
    static std::optional<FinderTrashFailure> failureFor(const TrashEmptyingReport& report);
};

} // namespace dozi
