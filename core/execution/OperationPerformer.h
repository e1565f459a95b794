#pragma once

#include "engine/OperationCancellationToken.h"
#include "engine/OperationExecution.h"
#include "engine/OperationItemWork.h"
#include "operations/FileOperationPlan.h"
#include "operations/OperationEnums.h"
#include "operations/OperationTrashProvider.h"

#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>

namespace dozi {

// Carries out one planned item of a running operation, synchronously, on the caller's
// thread. It revalidates the item against what planning recorded before anything changes,
// builds results under a staging name beside the destination, verifies copies against the
// planned fingerprint (its metadata as the destination's file system keeps it), and
// publishes only by a rename that never replaces anything. Sources leave their place only by
// an exclusive rename or through the trash provider. What a failure leaves at the staging
// location is removed when it is only something this item made (a copy, an archive, a new
// item); a user's original staged by a rename is never removed.
//
// A failure before any visible change is a plain error. A failure after one (a result
// published, an item trashed, tags written) carries the outcome that now exists, with an
// error in the `mutationFailureDomain` whose text is the message to record; its
// `retainedAfterCancel` marks a verified copy kept with its original after a stop request.
//
// The operation's cancellation token is read at fixed checkpoints only, never in the
// middle of a copy, an archive run or a fingerprint; before any visible change a set token
// gives Error::cancelled().
//
// `recorded`, when given, is asked before the item's first change on disk (for a trash item,
// once its `.trashinfo` is written): its failure ends the work with nothing changed.
class OperationPerformer {
public:
    OperationPerformer() = delete;

    // Told the staging location right after a staging copy was made (tests force races here).
    using StagingObserver = std::function<void(const QUrl&)>;

    static inline const QString mutationFailureDomain = QStringLiteral("Dozi.MutationFailure");

    static OperationItemOutcome perform(OperationKind kind, const FileOperationItem& item,
                                        const std::optional<QUrl>& staging, const QStringList& tags,
                                        OperationTrashProvider& trash, OperationCancellationToken& cancellation,
                                        const StagingObserver& stagingObserver = {},
                                        const std::function<Status()>& recorded = {});

    // The engine's per-item work, over perform.
    static OperationItemWork work(StagingObserver stagingObserver = {});

    // Where an item is staged while its operation runs: its destination's folder and
    // ".dozi-" + the plan's UUID + "-" + the item's UUID; nothing without a destination.
    static std::optional<QUrl> stagingLocation(const QUuid& planId, const FileOperationItem& item);

    // What the engine is built with: the planner, this per-item work and its staging places.
    static OperationExecution execution(StagingObserver stagingObserver = {});
};

} // namespace dozi
