#include "ui/shell/AppSheetView.h"

#include "presentation/FolderAppearanceStore.h"
#include "smartreview/FinderTrashController.h"
#include "state/window/AppModel.h"
#include "state/window/PaneModel.h"
#include "ui/creative/CreativeToolsView.h"
#include "ui/sheets/ActivitySheet.h"
#include "ui/sheets/ConnectSheet.h"
#include "ui/presentation/FolderAppearanceSheet.h"
#include "ui/sheets/NameActionSheet.h"
#include "ui/sheets/OperationReviewView.h"
#include "ui/sheets/QuickActionsSheet.h"
#include "ui/kit/sheet/SheetCancelAction.h"
#include "ui/kit/sheet/SheetDialog.h"
#include "ui/sheets/TagsSheet.h"
#include "ui/downloads/TidySheet.h"
#include "ui/sheets/ViewOptionsSheet.h"
#include "ui/workspaces/WorkspaceSheet.h"
#include "ui/smartclean/SmartCleanView.h"
#include "ui/space/SpaceReviewView.h"

#include <QApplication>
#include <QPushButton>

namespace dozi {

AppSheetView::AppSheetView(AppModel* app, QWidget* window) : QObject(window), app_(app), window_(window)
{
    connect(app, &AppModel::sheetChanged, this, &AppSheetView::follow);
    connect(app, &AppModel::reviewPlanChanged, this, &AppSheetView::follow);
    follow();
}

AppSheetView::~AppSheetView()
{
    if (dialog_) {
        dialog_->disconnect(this);
        dialog_->dismiss();
    }
}

OperationReviewView* AppSheetView::review() const
{
    return dialog_ && kind_ == Kind::review ? qobject_cast<OperationReviewView*>(dialog_->content()) : nullptr;
}

QWidget* AppSheetView::build(AppModel* app, AppSheet sheet, QWidget* parent)
{
    switch (sheet) {
    case AppSheet::activity:
        return new ActivitySheet(app, &FinderTrashController::shared(), parent);
    case AppSheet::rename:
        return new NameActionSheet(app, true, parent);
    case AppSheet::newFolder:
        return new NameActionSheet(app, false, parent);
    case AppSheet::tags:
        return new TagsSheet(app, parent);
    case AppSheet::connect:
        return new ConnectSheet(app, app->context()->servers, parent);
    case AppSheet::workspace:
        return new WorkspaceSheet(app, std::nullopt, parent);
    case AppSheet::editWorkspace:
        return new WorkspaceSheet(app, app->editingWorkspace(), parent);
    case AppSheet::tidy:
        return new TidySheet(app, parent);
    case AppSheet::smartClean:
        return new SmartCleanView(app, parent);
    case AppSheet::duplicates:
        return new SpaceReviewView(app, parent);
    case AppSheet::appearance: {
        FolderAppearanceStore* store = app->context()->folderAppearances ? app->context()->folderAppearances.get()
                                                                         : &FolderAppearanceStore::shared();
        return new FolderAppearanceSheet(app, store, parent);
    }
    case AppSheet::commands:
        return new QuickActionsSheet(app, parent);
    case AppSheet::viewOptions:
        // The tab's own active pane, even while a column of the column view has the focus.
        return new ViewOptionsSheet(app->activePane(), app, parent);
    case AppSheet::creativeTools:
        return new CreativeToolsView(app, parent);
    }
    return nullptr;
}

void AppSheetView::cancelKey(AppModel* app, QWidget* content)
{
    if (auto* action = dynamic_cast<SheetCancelAction*>(content)) {
        if (action->cancelActionEnabled())
            action->performCancelAction();
        return;
    }
    if (app)
        app->setSheet(std::nullopt);
}

void AppSheetView::follow()
{
    if (!app_)
        return;
    if (!dialog_) {
        // One dialog per window: the sheet first, the review while no sheet is set.
        if (app_->sheet())
            open(Kind::sheet);
        else if (app_->reviewPlan())
            open(Kind::review);
        return;
    }
    if (kind_ == Kind::sheet) {
        const std::optional<AppSheet> wanted = app_->sheet();
        if (!wanted) {
            dialog_->dismiss();
        } else if (*wanted != shown_) {
            // Another sheet takes this one's place; the same value again keeps it.
            shown_ = wanted;
            dialog_->setContent(build(app_, *wanted, dialog_));
        }
        return;
    }
    const std::optional<FileOperationPlan>& plan = app_->reviewPlan();
    if (!plan) {
        dialog_->dismiss();
    } else if (plan->id != shownPlan_) {
        // Keyed by the plan's id: another plan starts with every item included.
        shownPlan_ = plan->id;
        dialog_->setContent(new OperationReviewView(app_, *plan, dialog_));
    }
}

void AppSheetView::open(Kind kind)
{
    // Window-modal over the window the host's widget is in now.
    dialog_ = new SheetDialog(window_ ? window_->window() : nullptr);
    kind_ = kind;
    if (kind == Kind::sheet) {
        shown_ = app_->sheet();
        dialog_->setContent(build(app_, *shown_, dialog_));
    } else {
        shownPlan_ = app_->reviewPlan()->id;
        dialog_->setContent(new OperationReviewView(app_, *app_->reviewPlan(), dialog_));
    }
    QPointer<AppModel> app = app_;
    QPointer<SheetDialog> dialog = dialog_;
    dialog_->onEscape = [app, dialog] {
        if (dialog)
            cancelKey(app, dialog->content());
    };
    connect(dialog_, &QDialog::finished, this, &AppSheetView::closed);
    dialog_->open();
}

void AppSheetView::closed()
{
    const std::optional<Kind> kind = kind_;
    dialog_ = nullptr;
    kind_.reset();
    shown_.reset();
    shownPlan_ = QUuid();
    if (!app_)
        return;
    // Only the host closes the dialog, once its value went away; clear it all the same.
    if (kind == Kind::sheet && app_->sheet())
        app_->setSheet(std::nullopt);
    else if (kind == Kind::review && app_->reviewPlan())
        app_->setReviewPlan(std::nullopt);
    // The other one may be waiting; shown from the event loop, not inside this close. When
    // none follows, the keyboard goes back to the file view, so the next key (Ctrl+Z after a
    // review, an arrow) acts on the files.
    QMetaObject::invokeMethod(
        this,
        [this] {
            follow();
            if (!dialog_)
                returnFocus();
        },
        Qt::QueuedConnection);
}

void AppSheetView::returnFocus()
{
    QWidget* window = window_ ? window_->window() : nullptr;
    if (!app_ || !window || !window->isVisible())
        return;
    // A dialog of its own (a folder chooser, an alert) keeps the keyboard.
    if (QWidget* active = QApplication::activeWindow(); active && active != window && active->isVisible())
        return;
    window->activateWindow();
    PaneModel* pane = app_->columnPane() ? app_->columnPane() : app_->activePane();
    if (pane)
        Q_EMIT pane->focusRequested();
}

} // namespace dozi
