#pragma once

#include "common/Result.h"

#include <QUrl>

#include <functional>

namespace dozi {

// How the engine moves one item to the Trash: returns where the item now is.
class OperationTrashProvider {
public:
    virtual ~OperationTrashProvider() = default;
    virtual Result<QUrl> trash(const QUrl& url) = 0;

    // The same move, made only once `ready` succeeds: what comes before the move and
    // changes nothing a user sees (the Trash's own record of the item) may be done first,
    // while whatever `ready` waits for is under way. `ready` is told the place the item is
    // about to take, or an empty URL when the provider cannot tell it before the move.
    // When it fails, nothing of the item is left behind and its error is returned.
    using Ready = std::function<Status(const QUrl& place)>;
    virtual Result<QUrl> trashWhenReady(const QUrl& url, const Ready& ready)
    {
        if (Status status = ready(QUrl()); !status.ok())
            return status.error();
        return trash(url);
    }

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
