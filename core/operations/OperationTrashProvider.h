#pragma once

#include "common/Result.h"

#include <QUrl>

namespace dozi {

// How the engine moves one item to the Trash: returns where the item now is.
class OperationTrashProvider {
public:
    virtual ~OperationTrashProvider() = default;
    virtual Result<QUrl> trash(const QUrl& url) = 0;

    // After a stop between the Trash's record of an item and the item's move into it: the
    // record that names `url`, while the item is still there and the Trash holds nothing
    // under the record's name, is removed. True when one was; anything else is left.
    virtual Result<bool> discardUnfinishedEntry(const QUrl& url)
    {
        (void)url;
        return false;
    }
};

} // namespace dozi
