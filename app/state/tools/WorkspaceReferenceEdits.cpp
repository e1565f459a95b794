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

} // namespace dozi::WorkspaceReferenceEdits
