#pragma once

#include "ui/kit/CoalescedUpdate.h"
#include "search/Workspace.h"
#include "state/window/AppModel.h"
#include "state/window/PaneModel.h"

#include <QDialog>
#include <QHash>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <optional>

class QSplitter;
class QStackedWidget;
class QVBoxLayout;

namespace dozi {

class AppSheetView;
class CompactSidebarView;
class DoziNavigationShell;
class DoziSidebar;
class FileActionsMenu;
class FilePaneView;
class InspectorView;
class PathBar;
class StatusBarView;
class TabStripView;
class WindowToolbar;
class WorkspaceDetailView;

// The root view of a file window: toolbar, sidebar or rail, and the content column (tab
// strip, path bar, panes with the inspector or a workspace page, status bar); it presents
// the window's sheet, review and alert. Model changes mark it dirty; one queued update per
// event-loop turn brings the regions up to date.
class MainWindowView : public QWidget {
    Q_OBJECT

public:
    static constexpr int minimumWindowWidth = 920;
    static constexpr int minimumWindowHeight = 640;
    static inline const QString alertTitle = QStringLiteral("Couldn’t complete the action");

    explicit MainWindowView(AppModel* app, QWidget* parent = nullptr);
    ~MainWindowView() override;

    AppModel* app() const { return app_; }

    // View state.
    bool editingPath() const { return editingPath_; }
    void setEditingPath(bool editing);
    const QString& pathText() const { return pathText_; }
    void setPathText(const QString& text) { pathText_ = text; }
    const QStringList& pathCompletions() const { return pathCompletions_; }
    int completionIndex() const { return completionIndex_; }
    // Keyboard focus of the path field.
    bool pathFocus() const;
    void setPathFocus(bool focused);
    // Runs the developer-tool command the text names, else opens the typed path in the active
    // pane; closes the path bar either way.
    void navigatePath();
    // Cycles through the offered completions, else lists the folder the text names (off the
    // main thread) and offers the folders matching its last component.
    void completePath(bool backwards);
    bool searchFocus() const;
    bool reduceMotion() const { return reduceMotion_; }
    void setReduceMotion(bool on) { reduceMotion_ = on; }

    // Derived values the regions read.
    std::optional<Workspace> selectedWorkspace() const;
    QString currentQuery() const;
    bool activeTabIsSplit() const;
    // The workspace's name, else the active pane's folder display name.
    QString title() const;

    // Regions.
    WindowToolbar* toolbar() const { return toolbar_; }
    TabStripView* tabStrip() const { return tabStrip_; }
    PathBar* pathBar() const { return pathBar_; }
    QStackedWidget* mainRegion() const { return mainRegion_; }
    QSplitter* splitter() const { return splitter_; }
    InspectorView* inspector() const { return inspector_; }
    WorkspaceDetailView* workspacePage() const { return workspacePage_; }
    StatusBarView* statusBar() const { return statusBar_; }
    DoziSidebar* sidebar() const { return sidebar_; }
    CompactSidebarView* rail() const { return rail_; }
    FileActionsMenu* actionMenu() const { return actionMenu_; }
    FilePaneView* paneView(PaneModel* pane) const { return paneViews_.value(pane); }
    // The content column's regions shown now, top to bottom.
    QList<QWidget*> shownRegions() const;
    // The dialog shown over the window (sheet or review) and the alert, when shown.
    QDialog* shownSheet() const;
    AppSheetView* sheetHost() const { return sheets_; }
    QMessageBox* alert() const { return alert_; }

    // Runs a pending update now.
    void flush();
    // The window is narrower than the full layout needs (only on a screen smaller than the
    // window's minimum): the compact rail stands in for the sidebar, whatever the preference.
    bool narrow() const { return testAttribute(Qt::WA_Resized) && width() < minimumWindowWidth; }

Q_SIGNALS:
    // After every update of the regions.
    void updated();

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The minimum size, cut to the screen the window is on.
    void fitMinimumToScreen();
    void scheduleUpdate();
    void update();
    // Whether the keyboard focus is in the region (or is the region itself).
    bool holdsFocus(const QWidget* region) const;
    // The files of the pane the keys act on take the keyboard focus.
    void focusFiles();
    void updateSidebar();
    void updateMainRegion();
    void updatePanes();
    void updateTitle();
    void registerSplitLayout();
    void nameSplitterHandles();
    void editPath();
    void applyCompletions(const QString& snapshot, bool backwards, const QStringList& completions);
    void showAlert();

    QPointer<AppModel> app_;
    bool editingPath_ = false;
    QString pathText_;
    QStringList pathCompletions_;
    int completionIndex_ = -1;
    // The completion count the status line shows for the path field; it goes with the field.
    std::optional<QString> completionStatus_;
    bool reduceMotion_ = false;

    WindowToolbar* toolbar_;
    DoziNavigationShell* shell_;
    DoziSidebar* sidebar_;
    CompactSidebarView* rail_;
    QWidget* column_;
    TabStripView* tabStrip_;
    PathBar* pathBar_;
    QStackedWidget* mainRegion_;
    QSplitter* splitter_;
    InspectorView* inspector_;
    WorkspaceDetailView* workspacePage_ = nullptr;
    StatusBarView* statusBar_;
    FileActionsMenu* actionMenu_;
    QHash<PaneModel*, FilePaneView*> paneViews_;

    CoalescedUpdate updates_{this, [this] { update(); }};
    bool started_ = false;
    bool shownNarrow_ = false;
    bool shownSplit_ = false;
    bool shownInspector_ = false;
    std::optional<QUuid> shownWorkspace_;
    QString registeredKey_;
    quint64 registeredRevision_ = 0;

    AppSheetView* sheets_ = nullptr;
    QPointer<QMessageBox> alert_;
};

} // namespace dozi
