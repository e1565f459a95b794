#pragma once

#include "operations/OperationEnums.h"
#include "operations/OperationProgress.h"
#include "operations/OperationReceipt.h"

#include <QString>

#include <optional>

namespace dozi {

// The texts of a window's status line.
struct StatusLine {
    // "Copy", "Move", ... "Extract ZIP".
    static QString displayName(OperationKind kind);
    // The word of a final status ("partially completed", "interrupted — review Activity", ...).
    static QString statusWord(OperationStatus status);
    // "Copy · 2 of 5 items processed" for a running receipt, "Move queued · 3 items" for a
    // queued one, from the receipt's progress.
    static QString activeText(const OperationReceipt& receipt, const OperationProgress& progress);
    // A completed receipt's line: its trimmed message when it has one, else the counted
    // status text; nothing for a queued or running receipt.
    static std::optional<QString> completedText(const OperationReceipt& receipt);
};

} // namespace dozi
