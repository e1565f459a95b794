#pragma once

#include "operations/OperationProgress.h"
#include "operations/OperationReceipt.h"

#include <memory>

namespace dozi {

// One streamed receipt write: the receipt as written, shared by every subscriber and never
// changed, and its progress, which the engine carries forward from the receipt's previous
// write by what changed, so that no subscriber counts the items again.
struct ReceiptUpdate {
    std::shared_ptr<const OperationReceipt> receipt;
    OperationProgress progress;
};

} // namespace dozi
