#include "smartreview/FinderTrashFailure.h"

namespace dozi {

FinderTrashFailure FinderTrashFailure::fromError(const Error& error)
{
    return FinderTrashFailure{error.code(), error.text()};
}

bool FinderTrashFailure::isAutomationRefusal() const
{
    return code == notPermitted || code == wouldNeedConsent || code == privilegeError;
}

bool FinderTrashFailure::isRejectedBeforeProcessing() const
{
    return isAutomationRefusal() || code == notProcessed || code == trashNotEmptied;
}

QString FinderTrashFailure::errorDescription() const
{
    if (code == timedOut)
        return QStringLiteral("The file manager did not confirm completion before the request timed out. It may still "
                              "be working. Check the Trash before trying again. Dozi has not verified that the Trash "
                              "is empty.");
    if (code == userCancelled)
        return QStringLiteral(
            "The file manager cancelled Empty Trash. Dozi has not reported any files as permanently removed.");
    if (isAutomationRefusal())
        return QStringLiteral("The system blocked Dozi from controlling the file manager. Open system settings → "
                              "Privacy & Security → Automation, then allow the file manager under Dozi and try "
                              "again. Dozi has not reported the Trash as emptied.");
    if ((code == trashNotEmptied || code == itemsLeftInTrash) && detail)
        return *detail;
    return QStringLiteral("Emptying the Trash did not end normally (error %1). ").arg(code)
        + detail.value_or(QStringLiteral("Check the Trash before trying again."));
}

} // namespace dozi
