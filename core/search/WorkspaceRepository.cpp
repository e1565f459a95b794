/*
 * Lists, creates, edits and removes workspace records in the store, one record per id under a
 * common key prefix. Each public call that reaches the store takes one process-wide mutex for its
 * whole length, and saveLocked relies on its caller holding it. Records are decoded one by one, so
 * a damaged one is reported by key instead of failing the list. update does its read, edit and
 * write inside a single store update.
 */
#include "search/WorkspaceRepository.h"

#include "common/FileUrl.h"
#include "common/JsonRecord.h"
#include "storage/DamagedRecord.h"
#include "storage/SQLiteStore.h"

#include <algorithm>
#include <mutex>

namespace dozi {

namespace {

const QString prefix = QStringLiteral("workspace/");

// One mutex for all repositories, made on first use. It is not recursive, so code that holds it
// must not call a public method that locks it again.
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
    // No lock here, because listing takes it itself.
    Result<WorkspaceListing> listed = listing();
    if (!listed.ok())
        return listed.error();
    return std::move(listed->workspaces);
}

Result<WorkspaceListing> WorkspaceRepository::listing()
{
    std::lock_guard lock(repositoryMutex());
    Result<QStringList> keys = store_.keys(prefix);
    if (!keys.ok())
        return keys.error();
    WorkspaceListing listed;
    listed.workspaces.reserve(keys->size());
    for (const QString& key : *keys) {
        // One at a time: an empty or unreadable value fails only its own record.
        Result<std::optional<Workspace>> loaded = store_.load<Workspace>(key);
        // A key that loads without a value, as when another process removed the record after the
        // keys were read, goes into neither list.
        if (!loaded.ok())
            listed.damagedKeys.append(key);
        else if (loaded->has_value())
            listed.workspaces.push_back(std::move(**loaded));
    }
    std::stable_sort(listed.workspaces.begin(), listed.workspaces.end(), [](const Workspace& a, const Workspace& b) {
        // Dates may tie, so the id text decides and the order stays the same from one call to the
        // next.
        if (a.createdAt != b.createdAt)
            return a.createdAt < b.createdAt;
        return uuidText(a.id()) < uuidText(b.id());
    });
    return listed;
}

Status WorkspaceRepository::removeDamaged(const QString& key)
{
    // A key outside the workspace prefix is left alone and counts as success, so this call cannot
    // touch other kinds of record.
    if (!key.startsWith(prefix))
        return {};
    std::lock_guard lock(repositoryMutex());
    // Only a record the reader refuses, and its bytes are kept aside: a store that fails (busy,
    // unavailable) removes nothing.
    Result<std::optional<QString>> aside = DamagedRecord::setAsideUnless<Workspace>(store_, key);
    if (!aside.ok())
        return aside.error();
    return {};
}

Result<Workspace> WorkspaceRepository::create(const QString& name, const std::vector<QUrl>& references,
                                              const QString& color)
{
    std::vector<QUrl> standardisedReferences;
    standardisedReferences.reserve(references.size());
    // Local files go through standardized; other URLs only have their dot segments resolved, so
    // "x/../y" becomes "y".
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

// Requires repositoryMutex to be held. Only the check trims the name; what is stored is the name
// as given.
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
    // The lock is held while `change` runs, so `change` must not call back into a repository.
    std::lock_guard lock(repositoryMutex());
    std::optional<Workspace> changed;
    Result<std::optional<QByteArray>> saved = store_.update(
        recordKey(id), [&](const std::optional<QByteArray>& current) -> Result<std::optional<QByteArray>> {
            // Returning no bytes for a missing record ends the update without creating one, and
            // `changed` stays empty to tell the caller.
            if (!current)
                return std::optional<QByteArray>();
            Result<Workspace> workspace = decodeRecord<Workspace>(*current);
            if (!workspace.ok())
                return workspace.error();
            // The name is checked after the edit, since the edit may have blanked it; the error
            // then reaches the store before any new bytes do.
            change(*workspace);
            if (workspace->name.trimmed().isEmpty())
                return Error::persistence(QStringLiteral("Give this workspace a name."));
            Result<QByteArray> json = SQLiteStore::writeJson(workspace->toJson());
            if (!json.ok())
                return json.error();
            // Kept aside for the caller, but handed out only once the store has reported success
            // below.
            changed = std::move(workspace).value();
            return std::optional<QByteArray>(*json);
        });
    if (!saved.ok())
        return saved.error();
    return changed;
}

} // namespace dozi
