#pragma once

#include "common/Error.h"
#include "common/Result.h"
#include "engine/OperationCancellationToken.h"
#include "operations/FileFingerprint.h"
#include "operations/FileOperationPlan.h"
#include "operations/OperationEnums.h"
#include "operations/OperationTrashProvider.h"

#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace dozi {

// What exists after one item's work: where the result is, where the source can be
// brought back from, and the result's fingerprint.
struct OperationItemPerformed {
    std::optional<QUrl> destination;
    std::optional<QUrl> recovery;
    std::optional<FileFingerprint> after;
};

// An item whose work did not finish. `outcome` is present when the failure left
// something worth recording (a mutation that stopped part-way); `retainedAfterCancel`
// marks a verified copy whose source was kept because the operation was stopped.
struct OperationItemFailure {
    Error error;
    std::optional<OperationItemPerformed> outcome;
    bool retainedAfterCancel = false;
};

using OperationItemOutcome = std::variant<OperationItemPerformed, OperationItemFailure>;

// Everything the per-item work of a running operation is handed.
struct OperationItemStep {
    OperationKind kind = OperationKind::copy;
    const FileOperationItem& item;
    std::optional<QUrl> staging;
    QStringList tags;
    OperationTrashProvider* trash = nullptr;
    std::shared_ptr<OperationCancellationToken> cancellation;
    // Returns once the item's start is on disk, or the failure of its write. The item's start
    // is committed before the work is called and reaches the disk meanwhile: the work calls
    // this before its first change on disk, and changes nothing when it fails. Empty when
    // there is nothing to wait for.
    std::function<Status()> recorded;
};

// The per-item work the engine runs for each item not skipped, on the operation's own
// thread and with no engine lock held. It reads the token at its safe checkpoints.
using OperationItemWork = std::function<OperationItemOutcome(const OperationItemStep&)>;

} // namespace dozi
