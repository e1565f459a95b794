#pragma once

#include "common/Result.h"
#include "search/Workspace.h"

#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

namespace dozi {

class SQLiteStore;

// The stored workspaces this version can read, and the keys of the records it cannot.
struct WorkspaceListing {
    std::vector<Workspace> workspaces;
    QStringList damagedKeys;
};

// Keeps workspaces as records "workspace/<UUID>" in the record store; holds no copy of
// them. Calls are serialised across every repository of the process, so that `update`
// stays atomic when several windows each have their own repository over the one store.
class WorkspaceRepository {
public:
    explicit WorkspaceRepository(SQLiteStore& store);

    // Every stored workspace, oldest first, ties by id text. A record that cannot be read is
    // left out (and left as it is); `listing` names it.
    Result<std::vector<Workspace>> list();
    Result<WorkspaceListing> listing();
    // Removes a workspace record that still cannot be read, keeping its bytes aside
    // (DamagedRecord); a readable one stays.
    Status removeDamaged(const QString& key);
    // A new workspace with a trimmed name and standardised references, saved.
    Result<Workspace> create(const QString& name, const std::vector<QUrl>& references, const QString& color);
    // Stores the workspace as it is, unless its name is blank.
    Status save(const Workspace& workspace);
    // A missing record is no error.
    Status remove(const QUuid& id);
    // Reads the workspace, lets `change` edit it and saves it, inside one store transaction:
    // no other process or repository writes in between. No value when no workspace has the id
    // (nothing is saved then); a record that cannot be read fails and stays as it is.
    Result<std::optional<Workspace>> update(const QUuid& id, const std::function<void(Workspace&)>& change);

    static QString recordKey(const QUuid& id);

private:
    Status saveLocked(const Workspace& workspace);

    SQLiteStore& store_;
};

} // namespace dozi
