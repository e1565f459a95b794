#pragma once

#include "ui/kit/sheet/SheetCancelAction.h"

#include <QPointer>
#include <QWidget>

class QPushButton;

namespace dozi {

class ChoiceGroup;
class AppModel;
class DuplicateSheet;
class SpaceOverviewView;

// The Space Review window: the "Space Overview" | "Exact Duplicates" picker over the selected
// tab's view. Only that view exists: switching deletes the other, which cancels its scan.
class SpaceReviewView : public QWidget, public SheetCancelAction {
    Q_OBJECT

public:
    explicit SpaceReviewView(AppModel* app, QWidget* parent = nullptr);

    int tab() const { return tab_; }
    void setTab(int tab);
    // Escape and the dialog's close go to the tab's "Close".
    void escape();
    // The tab's "Close" decides itself whether it does anything.
    bool cancelActionEnabled() const override { return true; }
    void performCancelAction() override { escape(); }

    QWidget* picker() const { return picker_; }
    QPushButton* segment(int tab) const;
    // The tab's view, or none while the other tab is shown.
    SpaceOverviewView* overview() const;
    DuplicateSheet* duplicates() const;

private:
    QPointer<AppModel> app_;
    int tab_ = -1;
    QWidget* picker_;
    ChoiceGroup* segments_;
    QWidget* content_;
    QPointer<SpaceOverviewView> overview_;
    QPointer<DuplicateSheet> duplicates_;
};

} // namespace dozi
