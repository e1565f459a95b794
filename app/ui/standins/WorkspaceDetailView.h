#pragma once

// Stand-in for the workspace page: the workspace's name and its references, filtered by the
// window model's workspace query (case ignored).

#include "search/Workspace.h"
#include "state/AppModel.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QListWidget;

namespace dozi {

class WorkspaceDetailView : public QWidget {
    Q_OBJECT

public:
    WorkspaceDetailView(AppModel* app, const Workspace& workspace, QWidget* parent = nullptr);

    void setWorkspace(const Workspace& workspace);
    const Workspace& workspace() const { return workspace_; }
    // The references the query leaves, as paths.
    QStringList shownReferences() const;

private:
    void refresh();

    QPointer<AppModel> app_;
    Workspace workspace_;
    QLabel* title_;
    QListWidget* references_;
};

} // namespace dozi
