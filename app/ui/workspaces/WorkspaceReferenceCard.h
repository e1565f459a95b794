#pragma once

#include "presentation/FolderInsight.h"
#include "search/Workspace.h"
#include "state/tools/WorkspaceCardReference.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QMenu;
class QToolButton;
class QVariantAnimation;

namespace dozi {

class AppModel;

// One reference of the workspace page: preview, name, where it lives, its contents or size,
// availability and date. Opens the original, removes the reference (the item is untouched)
// or sends the original to a reviewed Trash plan.
class WorkspaceReferenceCard : public QWidget {
    Q_OBJECT

public:
    WorkspaceReferenceCard(const WorkspaceCardReference& reference, AppModel* app, const Workspace& workspace,
                           QWidget* parent = nullptr);

    const WorkspaceCardReference& reference() const { return reference_; }
    QString sourceLabel() const;
    // The item's path and modification time: a folder that changes is asked about again.
    QString insightKey() const;
    const std::optional<FolderInsight>& insight() const { return insight_; }
    // An insight lands only for the key asked for last.
    void receiveInsight(const QString& key, const FolderInsight& insight);

    void open();
    void openEnclosingFolder();
    void removeReference();
    void moveOriginalToTrash();
    // The actions menu as the "ellipsis" button shows it.
    QMenu* actionsMenu();
    QMenu* makeContextMenu(QWidget* parent) const;
    QString infoText() const;
    bool hovered() const { return hovered_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void requestInsight();
    void showInfo();
    void setHovered(bool hovered);

    WorkspaceCardReference reference_;
    QPointer<AppModel> app_;
    QUuid workspaceID_;
    std::optional<FolderInsight> insight_;
    QString requestedInsight_;
    bool hovered_ = false;
    double hoverLevel_ = 0;
    QVariantAnimation* hoverAnimation_;
    QLabel* info_;
    QMenu* actions_ = nullptr;
};

} // namespace dozi
