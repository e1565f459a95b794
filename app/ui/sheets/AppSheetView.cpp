#include "ui/sheets/AppSheetView.h"

#include "presentation/FolderAppearanceStore.h"
#include "smartreview/FinderTrashController.h"
#include "state/AppModel.h"
#include "ui/creative/CreativeToolsView.h"
#include "ui/sheets/ActivitySheet.h"
#include "ui/sheets/ConnectSheet.h"
#include "ui/sheets/NameActionSheet.h"
#include "ui/sheets/QuickActionsSheet.h"
#include "ui/sheets/SheetDialog.h"
#include "ui/sheets/TagsSheet.h"
#include "ui/sheets/TidySheet.h"
#include "ui/sheets/ViewOptionsSheet.h"
#include "ui/sheets/WorkspaceSheet.h"
#include "ui/standins/PlaceholderSheets.h"

#include <QPushButton>

namespace dozi {

AppSheetView::AppSheetView(AppModel* app, QWidget* window) : QObject(window), app_(app), window_(window)
{
    connect(app, &AppModel::sheetChanged, this, &AppSheetView::follow);
    follow();
}

AppSheetView::~AppSheetView()
{
    if (dialog_)
        dialog_->dismiss();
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

void AppSheetView::follow()
{
    if (!app_)
        return;
    const std::optional<AppSheet> wanted = app_->sheet();
    if (wanted == shown_ && (dialog_ || !wanted))
        return;
    shown_ = wanted;
    if (!wanted) {
        if (dialog_)
            dialog_->dismiss();
        dialog_ = nullptr;
        return;
    }
    if (!dialog_) {
        dialog_ = new SheetDialog(window_);
        QPointer<AppModel> app = app_;
        QPointer<SheetDialog> dialog = dialog_;
        dialog_->onEscape = [app, dialog] {
            // Escape is the view options' "Done"; elsewhere it closes the sheet.
            if (auto* options = dialog ? qobject_cast<ViewOptionsSheet*>(dialog->content()) : nullptr) {
                options->done();
                return;
            }
            // The tidy sheet binds Escape to its Cancel / Stop button, which may be disabled.
            if (auto* tidy = dialog ? qobject_cast<TidySheet*>(dialog->content()) : nullptr) {
                if (tidy->cancelButton()->isEnabled())
                    tidy->cancelOrStop();
                return;
            }
            // Escape is the shown creative tool's "Done", which also disowns its running work.
            if (auto* creative = dialog ? qobject_cast<CreativeToolsView*>(dialog->content()) : nullptr) {
                creative->done();
                return;
            }
            if (app)
                app->setSheet(std::nullopt);
        };
    }
    dialog_->setContent(build(app_, *wanted, dialog_));
    if (!dialog_->isVisible())
        dialog_->open();
}

} // namespace dozi
