#pragma once

#include "ui/kit/sheet/SheetCancelAction.h"

#include <QPointer>
#include <QWidget>

class QAbstractButton;

namespace dozi {

class ChoiceGroup;
class AppModel;
class AssetLensView;
class FolderCheckpointsView;

// The Creative Tools sheet: a segmented picker over the one tool shown, Asset Lens or Folder
// Checkpoints, at a fixed 900 × 720. Only the shown tool exists: switching deletes the other
// with its state (its running work is cancelled), and every opening starts on Asset Lens.
class CreativeToolsView : public QWidget, public SheetCancelAction {
    Q_OBJECT

public:
    static constexpr int width = 900;
    static constexpr int height = 720;

    explicit CreativeToolsView(AppModel* app, QWidget* parent = nullptr);

    int tab() const { return tab_; }
    // 0 shows Asset Lens, anything else Folder Checkpoints.
    void setTab(int tab);
    AssetLensView* assetLens() const;
    FolderCheckpointsView* checkpoints() const;
    QWidget* picker() const { return picker_; }
    QAbstractButton* segment(int tab) const;
    // The shown tool's "Done" (Escape).
    void done();
    // Escape is "Done", which also disowns the running work.
    bool cancelActionEnabled() const override { return true; }
    void performCancelAction() override { done(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<AppModel> app_;
    int tab_ = 0;
    QWidget* picker_ = nullptr;
    ChoiceGroup* segments_ = nullptr;
    QPointer<QWidget> tool_;
};

} // namespace dozi
