#pragma once

#include "common/Result.h"
#include "search/Workspace.h"
#include "search/WorkspaceRepository.h"

#include <QUrl>
#include <QUuid>

#include <optional>
#include <vector>

namespace dozi {

// Edits of a stored workspace's references, each one read-change-save on the stored copy, so
// edits made meanwhile elsewhere (another window, the sheet, a card) survive. No value when
// the workspace is no longer stored.
namespace WorkspaceReferenceEdits {

// Appends, in order, the URLs the stored list lacks; saved even when none is new.
Result<std::optional<Workspace>> append(WorkspaceRepository& repository, const QUuid& id, const std::vector<QUrl>& urls);
// Removes every reference equal to the URL.
Result<std::optional<Workspace>> remove(WorkspaceRepository& repository, const QUuid& id, const QUrl& url);

// What a sheet opened on `original` changed, made on `stored`: a name or colour the sheet
// changed replaces the stored one, references it removed are removed, and those it added
// are appended where the stored list lacks them; everything else stays as stored.
void mergeEdit(Workspace& stored, const Workspace& original, const Workspace& edited);
// The same, saved on the stored copy. A workspace no longer stored (removed in another window
// or process) stays removed: no value, and nothing is saved.
Result<std::optional<Workspace>> saveEdit(WorkspaceRepository& repository, const Workspace& original,
                                          const Workspace& edited);

} // namespace WorkspaceReferenceEdits

} // namespace dozi
