/*
 * Picks the namespace that keys a window's split layout, testing the cases in a fixed order.
 */
#include "state/SplitLayoutRegistry.h"

#include "common/JsonRecord.h"

#include <QUuid>

namespace dozi {

QString SplitLayoutRegistry::newWindowNamespace(bool persistent)
{
    const QString uuid = uuidText(QUuid::createUuid());
    if (!persistent)
        return QStringLiteral("desktop.") + uuid;
    if (environment_.startDirectory.has_value())
        return QStringLiteral("qa.") + uuid;
    // The claim is never cleared, and windows that returned above do not use it up.
    if (!primaryClaimed_) {
        primaryClaimed_ = true;
        return QStringLiteral("primary");
    }
    return QStringLiteral("window.") + uuid;
}

} // namespace dozi
