#pragma once

#include "common/Result.h"
#include "search/Workspace.h"

#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

namespace dozi {

class SQLiteStore;

// Keeps workspaces as records "workspace/<UUID>" in the record store; holds no copy of
// them. Calls are serialised across every repository of the process, so that `update`
// stays atomic when several windows each have their own repository over the one store.
class WorkspaceRepository {
public:
    explicit WorkspaceRepository(SQLiteStore& store);

    // Every stored workspace, oldest first, ties by id text. One unreadable record fails
    // the whole list.
    Result<std::vector<Workspace>> list();
    // A new workspace with a trimmed name and standardised references, saved.
    Result<Workspace> create(const QString& name, const std::vector<QUrl>& references, const QString& color);
    // Stores the workspace as it is, unless its name is blank.
    Status save(const Workspace& workspace);
    // A missing record is no error.
    Status remove(const QUuid& id);
    // Reads the workspace, lets `change` edit it and saves it, with no other repository call
    // in between. No value when no workspace has the id (nothing is saved then).
    Result<std::optional<Workspace>> update(const QUuid& id, const std::function<void(Workspace&)>& change);

    static QString recordKey(const QUuid& id);

private:
    Status saveLocked(const Workspace& workspace);

    SQLiteStore& store_;
};

} // namespace dozi
