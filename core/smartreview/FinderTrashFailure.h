#pragma once

#include "common/Error.h"

#include <QString>

#include <optional>

namespace dozi {

// Why the Trash hand-off did not end with a reply without error. The codes keep the
// desktop's numbering: -1712 timed out, -128 cancelled by the user, -1743, -1744 and
// -10004 automation refused, -600 not processed. Dozi's own emptier has two codes of its
// own: nothing could be emptied, or items were left; its text is then the whole description.
struct FinderTrashFailure {
    qint32 code = 0;
    std::optional<QString> detail;  // the failing side's own text

    static constexpr qint32 timedOut = -1712;
    static constexpr qint32 userCancelled = -128;
    static constexpr qint32 notPermitted = -1743;
    static constexpr qint32 wouldNeedConsent = -1744;
    static constexpr qint32 privilegeError = -10004;
    static constexpr qint32 notProcessed = -600;
    static constexpr qint32 trashNotEmptied = -8601;
    static constexpr qint32 itemsLeftInTrash = -8602;

    // Any other error, taken as a platform error: its code and its text.
    static FinderTrashFailure fromError(const Error& error);

    // The user-facing text of the failure.
    QString errorDescription() const;
    // The desktop refused to let Dozi ask for the action.
    bool isAutomationRefusal() const;
    // The request never reached processing: nothing can have been removed.
    bool isRejectedBeforeProcessing() const;

    bool operator==(const FinderTrashFailure&) const = default;
};

} // namespace dozi
