#pragma once

#include "state/window/AppSheet.h"

#include "ui/kit/sheet/SheetDialog.h"

#include <QObject>
#include <QPointer>
#include <QUuid>

#include <optional>

class QWidget;

namespace dozi {

class AppModel;
class OperationReviewView;

// The one host of a file window's window-modal dialog: the model's `sheet` first, its
// `reviewPlan` while no sheet is set. A sheet is built for the value when it is set, replaced
// when it changes to another, kept when the same value is set again and closed when it becomes
// none; a review plan with another id gets a fresh review. Escape and the window's close
// button perform the shown sheet's own cancel action, nothing while that action is disabled.
class AppSheetView : public QObject {
    Q_OBJECT

public:
    AppSheetView(AppModel* app, QWidget* window);
    ~AppSheetView() override;

    // The view for one value, with the router's look applied.
    static QWidget* build(AppModel* app, AppSheet sheet, QWidget* parent);
    // What Escape does on this content: its own cancel action, else closing the sheet.
    static void cancelKey(AppModel* app, QWidget* content);

    SheetDialog* dialog() const { return dialog_; }
    std::optional<AppSheet> shown() const { return shown_; }
    // The review shown, if the dialog holds one.
    OperationReviewView* review() const;

private:
    enum class Kind { sheet, review };

    void follow();
    void open(Kind kind);
    void closed();
    void returnFocus();

    QPointer<AppModel> app_;
    QPointer<QWidget> window_;
    QPointer<SheetDialog> dialog_;
    std::optional<Kind> kind_;
    std::optional<AppSheet> shown_;
    QUuid shownPlan_;
};

} // namespace dozi
