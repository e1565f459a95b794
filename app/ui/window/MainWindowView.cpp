#include "ui/window/MainWindowView.h"

#include "common/FileUrl.h"
#include "common/FutureContinuation.h"
#include "listing/DirectoryService.h"
#include "platform/Alerts.h"
#include "platform/ReduceMotion.h"
#include "state/services/FileSystemLanes.h"
#include "state/window/PathCompletion.h"
#include "presentation/FolderAppearanceStore.h"
#include "ui/kit/DisplayNames.h"
#include "ui/kit/Fade.h"
#include "ui/kit/ScreenFit.h"
#include "ui/kit/Tint.h"
#include "ui/shell/AppSheetView.h"
#include "ui/kit/sheet/SheetDialog.h"
#include "ui/theme/DoziTheme.h"
#include "ui/workspaces/WorkspaceDetailView.h"
#include "ui/window/CompactSidebarView.h"
#include "ui/window/DoziNavigationShell.h"
#include "ui/window/SplitLayouts.h"
#include "ui/window/DoziSidebar.h"
#include "ui/window/FileActionsMenu.h"
#include "ui/window/FilePaneView.h"
#include "ui/window/InspectorView.h"
#include "ui/window/PathBar.h"
#include "ui/window/SplitLayouts.h"
#include "ui/window/StatusBarView.h"
#include "ui/window/TabStripView.h"
#include "ui/window/WindowToolbar.h"

#include <QDialog>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace dozi {

namespace {

constexpr int inspectorIdealWidth = 300;

// The content column's translucent background, drawn as its opaque tint.
class TintedColumn : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), DoziTheme::nativeCanvas().color());
    }
};

} // namespace

MainWindowView::MainWindowView(AppModel* app, QWidget* parent) : QWidget(parent), app_(app)
{
    reduceMotion_ = ReduceMotion::shared().isOn();
    fitMinimumToScreen();
    FolderAppearanceStore* appearances = app->context()->folderAppearances.get();
    const QUrl home = app->context()->locations.home;

    toolbar_ = new WindowToolbar(this, this);
    sidebar_ = new DoziSidebar(app, appearances, home, this);
    rail_ = new CompactSidebarView(app, appearances, home, this);
    column_ = new TintedColumn(this);
    tabStrip_ = new TabStripView(app, appearances, column_);
    pathBar_ = new PathBar(this, column_);
    mainRegion_ = new QStackedWidget(column_);
    splitter_ = new QSplitter(Qt::Horizontal, mainRegion_);
    splitter_->setChildrenCollapsible(false);
    splitter_->setHandleWidth(1);
    splitter_->setAccessibleName(QStringLiteral("Panes"));
    mainRegion_->addWidget(splitter_);
    inspector_ = new InspectorView(app->activePane(), app, splitter_);
    inspector_->hide();
    statusBar_ = new StatusBarView(this, column_);
    actionMenu_ = new FileActionsMenu(this, this);
    toolbar_->setActionMenu(actionMenu_);

    auto* columnLayout = new QVBoxLayout(column_);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);
    columnLayout->addWidget(tabStrip_);
    columnLayout->addWidget(pathBar_);
    columnLayout->addWidget(mainRegion_, 1);
    columnLayout->addWidget(statusBar_);
    tabStrip_->hide();
    pathBar_->hide();

    // The sidebar column (expanded sidebar or compact rail) and its remembered width.
    shell_ = new DoziNavigationShell(app->showSidebar(), app->layoutNamespace(), sidebar_, rail_, column_,
                                     app->context()->splitLayouts, this);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(toolbar_);
    root->addWidget(shell_, 1);

    connect(app, &AppModel::changed, this, &MainWindowView::scheduleUpdate);
    connect(app, &AppModel::editPathRequested, this, &MainWindowView::editPath);
    connect(app, &AppModel::searchRequested, this, [this] { toolbar_->focusSearch(); });
    sheets_ = new AppSheetView(app, this);
    connect(app, &AppModel::errorMessageChanged, this, &MainWindowView::showAlert);
    update();
    started_ = true;
}

MainWindowView::~MainWindowView()
{
    // Closing hides the views, and a hidden column view hands the window's column pane back,
    // which the model announces: the window must take that while it is still whole, and take
    // nothing from the model once its QWidget part is all that is left.
    hide();
    if (app_)
        disconnect(app_, nullptr, this, nullptr);
}

void MainWindowView::fitMinimumToScreen()
{
    QSize room = ScreenFit::room(this);
    // The window's menu bar takes its share of the screen above the view.
    if (const QLayout* outer = window()->layout(); outer && outer->menuBar() && !room.isEmpty())
        room.rheight() -= outer->menuBar()->sizeHint().height();
    const QSize wanted(minimumWindowWidth, minimumWindowHeight);
    setMinimumSize(room.isEmpty() ? wanted : wanted.boundedTo(room.expandedTo(QSize(1, 1))));
}

bool MainWindowView::event(QEvent* event)
{
    if (event->type() == QEvent::Show || event->type() == QEvent::ScreenChangeInternal)
        fitMinimumToScreen();
    return QWidget::event(event);
}

void MainWindowView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (narrow() != shownNarrow_ && app_)
        updateSidebar();
}

void MainWindowView::setEditingPath(bool editing)
{
    if (editing == editingPath_)
        return;
    editingPath_ = editing;
    if (!editing && completionStatus_) {
        if (app_ && app_->status() == completionStatus_)
            app_->setStatus(std::nullopt);
        completionStatus_.reset();
    }
    scheduleUpdate();
}

bool MainWindowView::searchFocus() const { return toolbar_->searchHasFocus(); }

std::optional<Workspace> MainWindowView::selectedWorkspace() const
{
    if (!app_ || !app_->selectedWorkspaceID())
        return std::nullopt;
    for (const Workspace& workspace : app_->workspaceList())
        if (workspace.id() == *app_->selectedWorkspaceID())
            return workspace;
    return std::nullopt;
}

QString MainWindowView::currentQuery() const
{
    if (!app_)
        return {};
    if (selectedWorkspace())
        return app_->workspaceQuery();
    PaneModel* pane = app_->activePane();
    return pane ? pane->query() : QString();
}

bool MainWindowView::activeTabIsSplit() const
{
    return app_ && !app_->tabs().empty() && app_->tabs()[size_t(app_->tabIndex())].second;
}

QString MainWindowView::title() const
{
    if (const std::optional<Workspace> workspace = selectedWorkspace())
        return workspace->name;
    PaneModel* pane = app_ ? app_->activePane() : nullptr;
    return pane ? folderDisplayName(pane->location()) : QString();
}

QList<QWidget*> MainWindowView::shownRegions() const
{
    QList<QWidget*> shown;
    for (QWidget* region : {static_cast<QWidget*>(tabStrip_), static_cast<QWidget*>(pathBar_),
                            mainRegion_->currentWidget(), static_cast<QWidget*>(statusBar_)})
        if (region && !region->isHidden())
            shown.append(region);
    return shown;
}

void MainWindowView::scheduleUpdate()
{
    updates_.schedule();
}

void MainWindowView::flush()
{
    updates_.flush();
}

void MainWindowView::update()
{
    updates_.done();
    if (!app_ || app_->tabs().empty())
        return;
    updateSidebar();
    tabStrip_->setVisible(app_->tabs().size() >= 2);
    tabStrip_->refresh();
    // A path field that closes hands the keys back to the files (a hidden field's focus would
    // fall to the next control, the search field as like as not).
    if (!editingPath_ && !pathBar_->isHidden() && holdsFocus(pathBar_))
        focusFiles();
    pathBar_->setVisible(editingPath_);
    pathBar_->refresh();
    updateMainRegion();
    toolbar_->refresh();
    statusBar_->refresh();
    updateTitle();
    Q_EMIT updated();
}

bool MainWindowView::holdsFocus(const QWidget* region) const
{
    const QWidget* focused = window()->focusWidget();
    return region && focused && (focused == region || region->isAncestorOf(focused));
}

void MainWindowView::focusFiles()
{
    if (PaneModel* pane = app_ ? app_->commandPane() : nullptr)
        Q_EMIT pane->focusRequested();
}

void MainWindowView::updateSidebar()
{
    shownNarrow_ = narrow();
    shell_->setExpanded(app_->showSidebar() && !shownNarrow_);
}

void MainWindowView::updateMainRegion()
{
    const std::optional<Workspace> workspace = selectedWorkspace();
    const std::optional<QUuid> shown = workspace ? std::optional<QUuid>(workspace->id()) : std::nullopt;
    if (workspace) {
        if (!workspacePage_) {
            workspacePage_ = new WorkspaceDetailView(app_, *workspace, mainRegion_);
            mainRegion_->addWidget(workspacePage_);
        }
        workspacePage_->setWorkspace(*workspace);
    }
    QWidget* target = workspace ? static_cast<QWidget*>(workspacePage_) : splitter_;
    if (mainRegion_->currentWidget() != target) {
        // A workspace page that goes with the keys (a reference opened) gives them to the files.
        const bool pageHadFocus = !workspace && holdsFocus(mainRegion_->currentWidget());
        mainRegion_->setCurrentWidget(target);
        if (started_) {
            target->hide();
            Fade::setShown(target, true, 180, QEasingCurve::OutCubic, reduceMotion_);
        }
        if (pageHadFocus)
            focusFiles();
    }
    shownWorkspace_ = shown;
    updatePanes();
}

void MainWindowView::updatePanes()
{
    const FileTab& tab = app_->tabs()[size_t(app_->tabIndex())];
    QList<PaneModel*> panes{tab.pane.data()};
    if (tab.second)
        panes.append(tab.second.data());
    // Views for panes no longer shown go; the others are kept and put in order.
    for (auto it = paneViews_.begin(); it != paneViews_.end();) {
        if (!it.key() || !panes.contains(it.key())) {
            it.value()->hide();
            it.value()->deleteLater();
            it = paneViews_.erase(it);
        } else {
            ++it;
        }
    }
    for (int i = 0; i < panes.size(); ++i) {
        PaneModel* pane = panes[i];
        if (!pane)
            continue;
        FilePaneView* view = paneViews_.value(pane);
        if (view && view->pane() != pane) {
            // A new pane at a freed pane's address: its old view goes.
            view->hide();
            view->deleteLater();
            view = nullptr;
        }
        if (!view) {
            view = new FilePaneView(pane, app_, false, this);
            paneViews_.insert(pane, view);
        }
        if (splitter_->indexOf(view) != i)
            splitter_->insertWidget(i, view);
        view->setActive(i == 0 ? !app_->secondaryActive() : app_->secondaryActive());
        view->setSplit(tab.second != nullptr);
    }
    if (splitter_->indexOf(inspector_) != splitter_->count() - 1)
        splitter_->addWidget(inspector_);

    const bool split = tab.second != nullptr;
    if (split != shownSplit_ && split)
        if (FilePaneView* second = paneViews_.value(tab.second)) {
            // The two panes share the width until the user moves the divider.
            QList<int> sizes = splitter_->sizes();
            if (sizes.size() >= 2) {
                const int both = sizes[0] + sizes[1];
                sizes[0] = both / 2;
                sizes[1] = both - both / 2;
                splitter_->setSizes(sizes);
            }
            if (started_) {
                second->hide();
                Fade::setShown(second, true, 220, QEasingCurve::InOutCubic, reduceMotion_);
            }
        }
    shownSplit_ = split;

    inspector_->setPane(app_->columnPane() ? app_->columnPane() : app_->activePane());
    const bool showInspector = app_->showInspector();
    if (showInspector != shownInspector_ || (!started_ && inspector_->isHidden() == showInspector)) {
        const bool appearing = showInspector && inspector_->isHidden();
        Fade::setShown(inspector_, showInspector, started_ ? 220 : 0, QEasingCurve::InOutCubic, reduceMotion_);
        if (appearing) {
            // The inspector takes its ideal width from the panes in proportion to theirs.
            QList<int> sizes = splitter_->sizes();
            const int panes = int(sizes.size()) - 1;
            int rest = 0;
            for (int i = 0; i < panes; ++i)
                rest += sizes[i];
            if (panes > 0 && rest > inspectorIdealWidth) {
                const int remaining = rest - inspectorIdealWidth;
                int given = 0;
                for (int i = 0; i < panes; ++i) {
                    sizes[i] = i + 1 == panes ? remaining - given : int(qint64(sizes[i]) * remaining / rest);
                    given += sizes[i];
                }
                sizes.back() = inspectorIdealWidth;
                splitter_->setSizes(sizes);
            }
        }
    }
    shownInspector_ = showInspector;
    nameSplitterHandles();
    registerSplitLayout();
}

void MainWindowView::nameSplitterHandles()
{
    for (int i = 1; i < splitter_->count(); ++i)
        splitter_->handle(i)->setAccessibleName(i == splitter_->count() - 1 && splitter_->widget(i) == inspector_
                                                    ? QStringLiteral("Inspector divider")
                                                    : QStringLiteral("Pane divider"));
}

void MainWindowView::registerSplitLayout()
{
    // The split-layout registry restores and saves this splitter's fractions per tab, under
    // the window's namespace and "files." + the active tab's id; registered again when the
    // tab or the restore revision changes.
    const QString key = QStringLiteral("files.") + app_->activeTabID().toString(QUuid::WithoutBraces).toUpper();
    if (key == registeredKey_ && app_->layoutRestoreRevision() == registeredRevision_)
        return;
    registeredKey_ = key;
    registeredRevision_ = app_->layoutRestoreRevision();
    if (!app_->context()->splitLayouts)
        return;
    const SplitRatios& restored = app_->restoredSplitRatios();
    const std::optional<SplitFractions> fractions =
        restored.contains(key) ? std::optional<SplitFractions>(restored.value(key)) : std::nullopt;
    SplitLayouts::of(app_->context()->splitLayouts)
        .registerSplitter(splitter_, app_->layoutNamespace(), key, fractions, registeredRevision_);
}

void MainWindowView::updateTitle()
{
    const QString text = title();
    if (window()->windowTitle() != text) {
        window()->setWindowTitle(text);
        window()->setAccessibleName(text);
    }
}

void MainWindowView::editPath()
{
    PaneModel* pane = app_ ? app_->activePane() : nullptr;
    if (!pane)
        return;
    // A name that is not UTF-8 shows its stray bytes escaped: never a repaired name.
    QString path = displayPath(pane->location());
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    pathText_ = path;
    pathCompletions_.clear();
    completionIndex_ = -1;
    editingPath_ = true;
    pathBar_->setVisible(true);
    pathBar_->refresh();
    pathBar_->field()->setFocus(Qt::ShortcutFocusReason);
    scheduleUpdate();
}

bool MainWindowView::pathFocus() const { return pathBar_->field()->hasFocus(); }

void MainWindowView::setPathFocus(bool focused)
{
    if (focused)
        pathBar_->field()->setFocus(Qt::OtherFocusReason);
    else if (pathBar_->field()->hasFocus())
        pathBar_->field()->clearFocus();
}

void MainWindowView::navigatePath()
{
    PaneModel* pane = app_ ? app_->activePane() : nullptr;
    if (!pane)
        return;
    const QUrl folder = pane->location();
    // A tool is recognised only from the fixed list and started by argument list; any other
    // text is a path, and a file is only handed to its default application.
    if (DeveloperToolsUI* tools = app_->context()->developerTools.get();
        tools && tools->executePathInput(pathText_, folder)) {
        setEditingPath(false);
        return;
    }
    // The location's own text, left as it was shown, is the location itself, whatever bytes
    // its path holds.
    if (pathText_ == displayPath(folder)) {
        app_->open(folder);
        setEditingPath(false);
        return;
    }
    app_->open(QUrl::fromLocalFile(typedPath(pathText_, folder)));
    setEditingPath(false);
}

void MainWindowView::completePath(bool backwards)
{
    if (!app_ || !app_->activePane())
        return;
    if (!pathCompletions_.isEmpty() && pathCompletions_.contains(pathText_)) {
        const int n = int(pathCompletions_.size());
        const int step = backwards ? -1 : 1;
        completionIndex_ = ((completionIndex_ + step + n) % n + n) % n;
        pathText_ = pathCompletions_[completionIndex_];
        pathBar_->refresh();
        return;
    }
    PaneModel* pane = app_->activePane();
    const QString snapshot = pathText_;
    const CompletionRequest request = completionRequest(snapshot, pane->location());
    const bool showHidden = pane->preferences().showHidden;
    // Listed in the folder's file-system lane of dozi's pool, never on Qt's (the paint splits
    // its fills over that one); several may be in flight, each checks it is still current.
    const QUrl folder = QUrl::fromLocalFile(request.folder);
    QFuture<QStringList> listed = runOnFileSystem(folder, CancellationFlag(), [request, showHidden] {
        Result<std::vector<FileEntry>> entries =
            DirectoryService().entries(QUrl::fromLocalFile(request.folder), showHidden);
        return entries.ok() ? matchCompletions(*entries, request.prefix) : QStringList();
    });
    QPointer<MainWindowView> guard(this);
    continueOn(this, listed, [guard, snapshot, backwards](const QFuture<QStringList>& done) {
        if (guard && done.resultCount() > 0)
            guard->applyCompletions(snapshot, backwards, done.result());
    });
}

void MainWindowView::applyCompletions(const QString& snapshot, bool backwards, const QStringList& completions)
{
    if (!app_ || pathText_ != snapshot)
        return;
    pathCompletions_ = completions;
    const QString status = completionStatus(completions.size());
    if (completions.isEmpty()) {
        completionStatus_ = status;
        app_->setStatus(status);
        return;
    }
    completionIndex_ = backwards ? int(completions.size()) - 1 : 0;
    pathText_ = completions[completionIndex_];
    pathBar_->refresh();
    if (!status.isEmpty()) {
        completionStatus_ = status;
        app_->setStatus(status);
    }
}

// --- Sheets and the alert ---

QDialog* MainWindowView::shownSheet() const { return sheets_ ? sheets_->dialog() : nullptr; }

void MainWindowView::showAlert()
{
    if (!app_)
        return;
    if (!app_->errorMessage()) {
        if (alert_)
            alert_->done(QMessageBox::Ok);
        return;
    }
    if (alert_) {
        alert_->setInformativeText(*app_->errorMessage());
        return;
    }
    QWidget* above = shownSheet() ? static_cast<QWidget*>(shownSheet()) : window();
    auto* box = new QMessageBox(QMessageBox::Warning, alertTitle, alertTitle, QMessageBox::Ok, above);
    box->setInformativeText(*app_->errorMessage());
    Alerts::usePlainText(box);
    box->setAccessibleName(alertTitle);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The window's appearance, followed while it changes.
    box->setAttribute(Qt::WA_WindowPropagation);
    box->setPalette(above->palette());
    // Wide enough that a window manager's title bar shows the whole title.
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout()))
        grid->addItem(new QSpacerItem(box->fontMetrics().horizontalAdvance(alertTitle) + 160, 0, QSizePolicy::Minimum,
                                      QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
    box->setWindowModality(Qt::WindowModal);
    box->setEscapeButton(QMessageBox::Ok);
    alert_ = box;
    connect(box, &QDialog::finished, this, [this] {
        alert_ = nullptr;
        if (app_ && app_->errorMessage())
            app_->setErrorMessage(std::nullopt);
    });
    box->open();
}

} // namespace dozi
