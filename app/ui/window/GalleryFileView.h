#pragma once

#include "ui/kit/CoalescedUpdate.h"
#include "model/FileEntry.h"
#include "state/window/AppModel.h"
#include "state/window/PaneModel.h"

#include <QPointer>
#include <QWidget>

#include <optional>
#include <utility>

class QPushButton;
class QSplitter;

namespace dozi {

class ElidedLabel;
class FilePreview;
class NativeFileCollection;

// A pane as a large preview of one entry above an icon grid. Keeps no state of its own: the
// featured entry follows the pane's selection and order.
class GalleryFileView : public QWidget {
    Q_OBJECT

public:
    static constexpr int tileSize = 300;
    static constexpr int topMinimum = 260;
    static constexpr int gridMinimum = 160;
    static constexpr int gridIdeal = 210;

    GalleryFileView(PaneModel* pane, AppModel* app, QWidget* parent = nullptr);

    // The first selected entry in display order, else the first displayed one, else none.
    static std::optional<FileEntry> featured(const PaneModel& pane);

    PaneModel* pane() const { return pane_; }
    const std::optional<FileEntry>& shownEntry() const { return shown_; }
    QSplitter* splitter() const { return splitter_; }
    QWidget* topPart() const { return top_; }
    FilePreview* tile() const { return tile_; }
    int tileSide() const { return tileSide_; }
    ElidedLabel* nameLabel() const { return name_; }
    QPushButton* quickLookButton() const { return quickLook_; }
    NativeFileCollection* collection() const { return collection_; }

    // Runs a pending update now.
    void flush();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void scheduleUpdate();
    void update();
    void placeTile();
    void fitGrid();
    void colorDivider();

    QPointer<PaneModel> pane_;
    QPointer<AppModel> app_;
    std::optional<FileEntry> shown_;
    QSplitter* splitter_ = nullptr;
    QWidget* top_ = nullptr;
    QWidget* tileHolder_ = nullptr;
    FilePreview* tile_ = nullptr;
    int tileSide_ = 0;
    ElidedLabel* name_ = nullptr;
    QPushButton* quickLook_ = nullptr;
    NativeFileCollection* collection_ = nullptr;
    CoalescedUpdate updates_{this, [this] { update(); }};
    bool sized_ = false;
    bool moved_ = false;
};

} // namespace dozi
