#pragma once

#include "model/FolderViewPreferences.h"
#include "ui/kit/sheet/SheetCancelAction.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QPushButton;
class QSlider;

namespace dozi {

class AppModel;
class PaneModel;
class SheetHeading;

// The sheet that sets how a pane shows its folder: view, sort, direction, grouping, hidden
// files and icon size. Every change goes to the pane at once; "Done" saves the values for
// the folder, lists it again and closes the sheet.
class ViewOptionsSheet : public QWidget, public SheetCancelAction {
    Q_OBJECT

public:
    // The slider works in hundredths of a point, so a dragged size keeps its fraction.
    static constexpr int sliderScale = 100;

    ViewOptionsSheet(PaneModel* pane, AppModel* app, QWidget* parent = nullptr);

    PaneModel* pane() const { return pane_; }
    AppModel* app() const { return app_; }
    void done();
    // Escape is "Done": the changed options are stored.
    bool cancelActionEnabled() const override { return true; }
    void performCancelAction() override { done(); }

    SheetHeading* heading() const { return heading_; }
    QComboBox* viewPicker() const { return view_; }
    QComboBox* sortPicker() const { return sort_; }
    QCheckBox* ascendingToggle() const { return ascending_; }
    QComboBox* groupPicker() const { return group_; }
    QCheckBox* hiddenToggle() const { return hidden_; }
    QSlider* iconSizeSlider() const { return slider_; }
    QPushButton* presetButton(int index) const { return presets_[index]; }
    QPushButton* doneButton() const { return done_; }

private:
    // Writes the whole value, with one field changed, to the pane.
    void change(const std::function<void(FolderViewPreferences&)>& edit);
    // The controls show the pane's values.
    void follow();

    QPointer<PaneModel> pane_;
    QPointer<AppModel> app_;
    SheetHeading* heading_;
    QComboBox* view_;
    QComboBox* sort_;
    QCheckBox* ascending_;
    QComboBox* group_;
    QCheckBox* hidden_;
    QSlider* slider_;
    QPushButton* presets_[3];
    QPushButton* done_;
    bool following_ = false;
};

} // namespace dozi
