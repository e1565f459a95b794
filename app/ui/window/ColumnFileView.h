#pragma once

#include "model/FileEntry.h"
#include "state/window/AppModel.h"
#include "state/window/PaneModel.h"

#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;

namespace dozi {

class ElidedLabel;
class FilePreview;
class FolderReferenceArtwork;
class NativeFileCollection;

// A pane as Miller columns: the pane's folder is column 0, each folder chosen in a column opens
// the next column to its right, and a chosen file ends the chain with a preview column. Each
// extra column is a full collection over a pane model of its own, which lists and watches its
// folder; the extra columns are view state, never stored.
class ColumnFileView : public QWidget {
    Q_OBJECT

public:
    static constexpr int columnWidth = 248;
    static constexpr int headerHeight = 34;
    static constexpr int previewWidth = 260;

    ColumnFileView(PaneModel* pane, AppModel* app, QWidget* parent = nullptr);
    ~ColumnFileView() override;

    PaneModel* pane() const { return pane_; }
    // The extra columns' panes, left to right, and the entry of the preview column.
    std::vector<PaneModel*> children() const;
    const std::optional<FileEntry>& preview() const { return preview_; }

    // What column `column`'s collection reports after the user changed its selection: the
    // first selected entry, or none.
    void select(const std::optional<FileEntry>& entry, int column);

    // Parts the tests and the window look at.
    QScrollArea* scrollArea() const { return scroll_; }
    int columnCount() const { return int(columns_.size()); }
    NativeFileCollection* collection(int column) const;
    QWidget* columnWidget(int column) const;
    ElidedLabel* columnTitle(int column) const;
    QWidget* previewColumn() const { return previewColumn_; }
    QLabel* previewName() const { return previewName_; }
    QPushButton* previewQuickLook() const { return quickLook_; }
    // How many times the view scrolled to its newest column.
    int scrollCount() const { return scrolls_; }

    // Up to `lines` lines of `text` broken to `width` at `font`, the last one cut short with
    // "…" when the text needs more.
    static QString wrappedLines(const QString& text, const QFont& font, int width, int lines);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Column {
        QPointer<PaneModel> pane;
        QWidget* box = nullptr;
        QWidget* divider = nullptr;
        FolderReferenceArtwork* artwork = nullptr;
        ElidedLabel* title = nullptr;
        NativeFileCollection* collection = nullptr;
        QMetaObject::Connection locationWatch;
    };

    void addColumn(PaneModel* pane);
    // Drops every extra column after the first `kept` ones.
    void truncate(size_t kept);
    void release(Column& column);
    void setPreview(const std::optional<FileEntry>& entry);
    void reset();
    void leave();
    void childMoved(PaneModel* child);
    void updateHeader(Column& column);
    void placeRow();
    void scrollToNewest();

    QPointer<PaneModel> pane_;
    QPointer<AppModel> app_;
    // Column 0 is the pane; the others own their panes.
    std::vector<Column> columns_;
    std::optional<FileEntry> preview_;

    QScrollArea* scroll_ = nullptr;
    QWidget* row_ = nullptr;
    QHBoxLayout* rowLayout_ = nullptr;
    QWidget* previewColumn_ = nullptr;
    QWidget* previewTileHolder_ = nullptr;
    FilePreview* previewTile_ = nullptr;
    QLabel* previewName_ = nullptr;
    QPushButton* quickLook_ = nullptr;
    int scrolls_ = 0;
};

} // namespace dozi
