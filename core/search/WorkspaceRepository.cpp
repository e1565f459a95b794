#include "search/WorkspaceRepository.h"

#include "common/FileUrl.h"
#include "common/JsonRecord.h"
#include "storage/SQLiteStore.h"

#include <algorithm>
#include <mutex>

namespace dozi {

namespace {

const QString prefix = QStringLiteral("workspace/");

std::mutex& repositoryMutex()
{
    static std::mutex mutex;
    return mutex;
}

} // namespace

WorkspaceRepository::WorkspaceRepository(SQLiteStore& store) : store_(store) {}

QString WorkspaceRepository::recordKey(const QUuid& id) { return prefix + uuidText(id); }

Result<std::vector<Workspace>> WorkspaceRepository::list()
{
    std::lock_guard lock(repositoryMutex());
    Result<QStringList> keys = store_.keys(prefix);
    if (!keys.ok())
        return keys.error();
    std::vector<Workspace> workspaces;
    workspaces.reserve(keys->size());
    for (const QString& key : *keys) {
        Result<std::optional<Workspace>> loaded = store_.load<Workspace>(key);
        if (!loaded.ok())
            return loaded.error();
        if (loaded->has_value())
            workspaces.push_back(std::move(**loaded));
    }
    std::stable_sort(workspaces.begin(), workspaces.end(), [](const Workspace& a, const Workspace& b) {
        if (a.createdAt != b.createdAt)
            return a.createdAt < b.createdAt;
        return uuidText(a.id()) < uuidText(b.id());
    });
    return workspaces;
}

Result<Workspace> WorkspaceRepository::create(const QString& name, const std::vector<QUrl>& references,
                                              const QString& color)
{
    std::vector<QUrl> standardisedReferences;
    standardisedReferences.reserve(references.size());
    for (const QUrl& url : references)
        standardisedReferences.push_back(url.isLocalFile() ? standardized(url)
                                                           : url.adjusted(QUrl::NormalizePathSegments));
    Workspace workspace(QUuid::createUuid(), name.trimmed(), std::move(standardisedReferences), color, Date::now());
    std::lock_guard lock(repositoryMutex());
    DOZI_TRY(saveLocked(workspace));
    return workspace;
}

Status WorkspaceRepository::save(const Workspace& workspace)
{
    std::lock_guard lock(repositoryMutex());
    return saveLocked(workspace);
}

Status WorkspaceRepository::saveLocked(const Workspace& workspace)
{
    if (workspace.name.trimmed().isEmpty())
        return Error::persistence(QStringLiteral("Give this workspace a name."));
    return store_.save(workspace, recordKey(workspace.id()));
}

Status WorkspaceRepository::remove(const QUuid& id)
{
    std::lock_guard lock(repositoryMutex());
    return store_.remove(recordKey(id));
}

Result<std::optional<Workspace>> WorkspaceRepository::update(const QUuid& id,
                                                             const std::function<void(Workspace&)>& change)
{
    std::lock_guard lock(repositoryMutex());
    Result<std::optional<Workspace>> loaded = store_.load<Workspace>(recordKey(id));
    if (!loaded.ok() || !loaded->has_value())
        return loaded;
    Workspace workspace = std::move(**loaded);
    change(workspace);
    DOZI_TRY(saveLocked(workspace));
    return std::optional<Workspace>(std::move(workspace));
}

} // namespace dozi
