/*
 * Changes a stored workspace by handing the repository's update a callback, so each change is
 * worked out on the copy the callback receives and not on one the caller holds. saveEdit works the
 * same way, with mergeEdit comparing the sheet's two states to find what to carry over.
 */
#include "state/tools/WorkspaceReferenceEdits.h"

#include <algorithm>

namespace dozi::WorkspaceReferenceEdits {

Result<std::optional<Workspace>> append(WorkspaceRepository& repository, const QUuid& id, const std::vector<QUrl>& urls)
{
    return repository.update(id, [&urls](Workspace& stored) {
        for (const QUrl& url : urls)
            if (std::find(stored.references.begin(), stored.references.end(), url) == stored.references.end())
                stored.references.push_back(url);
    });
}

Result<std::optional<Workspace>> remove(WorkspaceRepository& repository, const QUuid& id, const QUrl& url)
{
    return repository.update(id, [&url](Workspace& stored) { std::erase(stored.references, url); });
}

void mergeEdit(Workspace& stored, const Workspace& original, const Workspace& edited)
{
    if (edited.name != original.name)
        stored.name = edited.name;
    if (edited.color != original.color)
        stored.color = edited.color;
    auto contains = [](const std::vector<QUrl>& urls, const QUrl& url) {
        return std::find(urls.begin(), urls.end(), url) != urls.end();
    };
    // With original [a, b], edited [b, c] and stored [a, b, d], a is erased here and c appended
    // below, giving [b, d, c]. A mere reordering in the sheet changes nothing.
    for (const QUrl& url : original.references)
        if (!contains(edited.references, url))
            std::erase(stored.references, url);
    for (const QUrl& url : edited.references)
        if (!contains(original.references, url) && !contains(stored.references, url))
            stored.references.push_back(url);
}

Result<std::optional<Workspace>> saveEdit(WorkspaceRepository& repository, const Workspace& original,
                                          const Workspace& edited)
{
    return repository.update(original.id(), [&](Workspace& stored) { mergeEdit(stored, original, edited); });
}

} // namespace dozi::WorkspaceReferenceEdits
