/*
 * Shows a workspace's name above a list of its references, narrowed by the window model's query.
 * The view keeps its own copy of the workspace, so a change to it must be handed in through
 * setWorkspace. That call and a query change both end in refresh, which rebuilds the title and the
 * list.
 */
#include "ui/standins/WorkspaceDetailView.h"

#include "ui/kit/Typography.h"

#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

namespace dozi {

WorkspaceDetailView::WorkspaceDetailView(AppModel* app, const Workspace& workspace, QWidget* parent)
    : QWidget(parent), app_(app), workspace_(workspace), title_(new QLabel(this)), references_(new QListWidget(this))
{
    setAccessibleName(QStringLiteral("Workspace"));
    title_->setFont(Typography::font(27, Typography::Weight::semibold, -0.7));
    title_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    references_->setAccessibleName(QStringLiteral("References"));
    references_->setFrameShape(QFrame::NoFrame);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 12);
    layout->setSpacing(14);
    layout->addWidget(title_);
    layout->addWidget(references_, 1);
    connect(app, &AppModel::workspaceQueryChanged, this, &WorkspaceDetailView::refresh);
    refresh();
}

void WorkspaceDetailView::setWorkspace(const Workspace& workspace)
{
    // An equal workspace leaves the list alone; a rebuild would drop its selection and scroll
    // position.
    if (workspace == workspace_)
        return;
    workspace_ = workspace;
    refresh();
}

QStringList WorkspaceDetailView::shownReferences() const
{
    const QString query = app_ ? app_->workspaceQuery() : QString();
    QStringList shown;
    for (const QUrl& reference : workspace_.references) {
        // Local files are matched and shown as plain paths, other references as full URLs. An
        // empty query, or a model that is gone, keeps every reference.
        const QString path = reference.isLocalFile() ? reference.toLocalFile() : reference.toString();
        if (query.isEmpty() || path.contains(query, Qt::CaseInsensitive))
            shown.append(path);
    }
    return shown;
}

void WorkspaceDetailView::refresh()
{
    title_->setText(workspace_.name);
    title_->setAccessibleName(workspace_.name);
    references_->clear();
    references_->addItems(shownReferences());
}

} // namespace dozi
