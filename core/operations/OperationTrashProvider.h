#pragma once

#include "common/Result.h"

#include <QUrl>

namespace dozi {

// How the engine moves one item to the Trash: returns where the item now is.
class OperationTrashProvider {
public:
    virtual ~OperationTrashProvider() = default;
    virtual Result<QUrl> trash(const QUrl& url) = 0;
};

} // namespace dozi
