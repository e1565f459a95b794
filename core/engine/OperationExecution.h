#pragma once

#include "common/Result.h"
#include "engine/OperationItemWork.h"
#include "operations/FileOperationPlan.h"

#include <QList>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>

namespace dozi {

// Makes a validated plan with the given id for a request; nothing changes on disk. The
// sources are taken over: a list handed over whole is let go once the plan holds them.
using OperationPlanning = std::function<Result<FileOperationPlan>(
    const QUuid& id, OperationKind kind, QList<QUrl> sources, const std::optional<QUrl>& destination,
    const std::optional<QString>& newName, CollisionPolicy collision, const QStringList& tags)>;

// Where the per-item work builds an item's result before publishing it; nothing for an
// item without a destination.
using OperationStagingLocation = std::function<std::optional<QUrl>(const QUuid& planID, const FileOperationItem& item)>;

// What the layer above hands the engine when it builds it: the planning and the per-item
// work, with the staging formula that work uses, so that the journal names the places the
// work really builds at.
struct OperationExecution {
    OperationPlanning planning;
    OperationItemWork work;
    OperationStagingLocation staging;
};

} // namespace dozi
