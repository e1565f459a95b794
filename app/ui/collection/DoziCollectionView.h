#pragma once

#include "model/FileEntry.h"
#include "state/services/Clock.h"
#include "state/commands/FileCommand.h"
#include "ui/collection/CollectionLayout.h"
#include "ui/collection/CollectionSelection.h"
#include "ui/collection/FileCollectionItem.h"
#include "ui/collection/FileSectionHeader.h"
#include "state/commands/EditResponder.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QMenu>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QDrag;
class QLineEdit;

class QMimeData;

namespace dozi {

// Where a drop goes: onto the item under the pointer, or between items (into the folder the
// collection shows).
enum class CollectionDropOperation { on, before };

// What the collection view asks of its coordinator: sections and counts, the flow layout's
// answers, items and headers for index paths, and the selection changes the user makes.
class CollectionDataSource {
public:
    virtual ~CollectionDataSource() = default;
    virtual int numberOfSections() const = 0;
    virtual int numberOfItems(int section) const = 0;
    virtual bool sectionHasHeader(int section) const = 0;
    virtual BrowserViewMode layoutMode() const = 0;
    virtual double layoutIconSize() const = 0;
    virtual const FileEntry* entryAt(IndexPath path) const = 0;
    virtual std::optional<IndexPath> pathFor(const QString& id) const = 0;
    virtual void configureItem(FileCollectionItem& item, IndexPath path) = 0;
    virtual void configureHeader(FileSectionHeader& header, int section) = 0;
    // The user selected or deselected items; the view's selection says which. A whole folder
    // is one call, not one item at a time.
    virtual void didSelectItems() = 0;
    virtual void didDeselectItems() = 0;
    // The item's press action (the accessibility press).
    virtual void pressItem(IndexPath path) = 0;
    // Drag and drop: the URL an item carries out (none: it is not dragged); the answer to a
    // drag over a point, which may change the proposed path and operation (none: no drop
    // there); and the drop itself.
    virtual std::optional<QUrl> pasteboardWriterForItemAt(IndexPath) { return std::nullopt; }
    virtual Qt::DropAction validateDrop(const QMimeData*, std::optional<IndexPath>&, CollectionDropOperation&)
    {
        return Qt::IgnoreAction;
    }
    virtual bool acceptDrop(const QMimeData*, std::optional<IndexPath>, CollectionDropOperation) { return false; }
    // A drag came in: what was learnt about an earlier drag's items no longer holds.
    virtual void dragEntered() {}
};

// The collection of one pane: one scroll area painting the visible items of a flat,
// sectioned list, with its own selection, keys, type-ahead, mouse, rubber band and rename
// editor. It decides nothing about files: every file action leaves through `onCommand`.
class DoziCollectionView : public QAbstractScrollArea, public dozi::EditResponder {
    Q_OBJECT

public:
    enum class EditAction { none, copy, cut, paste, selectAll, undo, other };
    static constexpr std::chrono::milliseconds typeAheadPause{800};

    explicit DoziCollectionView(QWidget* parent = nullptr);
    ~DoziCollectionView() override;

    std::function<void()> onActivate;
    std::function<bool()> canRestoreKeyboardFocus;
    std::function<bool()> canPasteFiles;
    std::function<void(const FileCommand&)> onCommand;
    std::function<void()> onOpen;
    std::function<void(const QString&)> onTypeAhead;
    std::function<bool()> canSwitchPane;
    std::function<std::unique_ptr<QMenu>()> contextMenuProvider;
    // Runs a drag this view starts and answers the target's action (QDrag::exec by default).
    std::function<Qt::DropAction(QDrag&)> runDrag;
    QString typedPrefix;
    // None is the distant past.
    std::optional<std::chrono::nanoseconds> lastTyped;

    void setClock(std::shared_ptr<const Clock> clock) { clock_ = std::move(clock); }
    void setDataSource(CollectionDataSource* source) { source_ = source; }
    CollectionDataSource* dataSource() const { return source_; }

    // Asks the data source again for everything; visible items are configured anew.
    void reloadData();
    // Recomputes the geometry for the current width, mode and icon size.
    void invalidateLayout();
    const CollectionLayout& collectionLayout() const { return layout_; }
    // Grid tiles of an icon and its name only, in rows with less room above and below.
    void setNameOnlyTiles(bool on);
    void setNameOnlyTileWidth(std::optional<double> width);

    const CollectionSelection& selection() const { return selection_; }
    // Sets the selection without telling the data source (the coordinator's own writes).
    void setSelection(CollectionSelection selection);
    // Scrolls the item into view at the nearest vertical edge.
    void scrollToItem(int flat);
    // The item at a point of the viewport.
    std::optional<IndexPath> itemAtViewportPoint(QPoint point) const;
    QRect viewportRect(int flat) const;
    // The visible, configured item at a path (none when it is not on screen).
    std::shared_ptr<FileCollectionItem> visibleItem(IndexPath path) const;

    // Edit actions, as the menu bar routes them to the focused view.
    void copy();
    void cut();
    void paste();
    void selectAll();
    void undo();
    // The Edit menu's actions, routed to the ones above.
    bool canEdit(dozi::EditAction action) const override;
    void edit(dozi::EditAction action) override;
    bool validateEditAction(EditAction action) const;
    bool hasPasteableFiles() const;

    void focusForFileInteraction();
    void preserveKeyboardFocusForReplacement();
    // Starts editing the name of the visible item at the path with a new line edit.
    bool beginRename(IndexPath path, std::function<void(const QString&)> commit);
    FileCollectionItem* renamingItem() const { return renaming_.get(); }
    bool hasRenameEditorFocus() const;

    // The whole selection as the view would report it to the delegate, for a Select All.
    void selectAllItems();

    // The data a drag of the selection carries: the selected items' URLs in display order
    // (none when no selected item has one).
    std::unique_ptr<QMimeData> selectionDragData() const;
    // The folder item highlighted as the target of the drag over the view, or -1.
    int dropTarget() const { return dropTarget_; }
    // The context menu on screen, while it is.
    QMenu* shownContextMenu() const { return shownMenu_; }

    double now() const;

Q_SIGNALS:
    // A context menu is about to be shown (tests look at it instead of the popup).
    void contextMenuAboutToShow(QMenu* menu);

protected:
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void command(FileCommand::Kind kind);
    void typeAhead(const QString& text);
    bool isTypeAheadText(const QString& text) const;
    // Selection movement and scrolling for the navigation keys; false when the key moves nothing.
    bool moveByKey(int key, Qt::KeyboardModifiers modifiers);
    int targetForKey(int key, int from) const;
    void applyUserSelection(const CollectionSelection& next);
    // Takes `next` as the selection and repaints what changed on screen; how many items it
    // added and removed come back.
    void replaceSelection(CollectionSelection next, int& added, int& removed);
    void basePress(QMouseEvent* event);
    void updateRubberBand(QPoint viewportPoint);
    void autoScroll();
    void setPressed(int flat, bool pressed);
    void setHovered(int flat);
    void syncVisibleItems();
    void updateScrollBars();
    std::vector<CollectionLayout::Section> sourceSections() const;
    double layoutWidth(BrowserViewMode mode, double iconSize,
                       const std::vector<CollectionLayout::Section>& sections) const;
    void startAnimations();
    void animationTick();
    void placeRenameEditor();
    void styleRenameEditor(QLineEdit* editor) const;
    void reportFocusLeaving();
    void showContextMenu(const QPoint& globalPosition);
    void startDrag();
    // Asks the data source about a drag at a viewport point; updates the highlight.
    Qt::DropAction validateDragAt(const QMimeData* data, QPoint point, std::optional<IndexPath>& path,
                                  CollectionDropOperation& operation);
    void setDropTarget(int flat);
    QPoint contentOffset() const { return QPoint(0, verticalScrollBar()->value()); }

    CollectionDataSource* source_ = nullptr;
    std::shared_ptr<const Clock> clock_;
    CollectionLayout layout_;
    CollectionSelection selection_;
    QHash<int, std::shared_ptr<FileCollectionItem>> visible_;
    std::vector<std::shared_ptr<FileCollectionItem>> reusable_;
    // Set while the paint under way configures the items coming on screen: what they learn
    // at once (a cached thumbnail or insight) is painted by that same paint.
    bool configuringVisible_ = false;
    QHash<int, std::shared_ptr<FileSectionHeader>> headers_;
    int hovered_ = -1;
    int pressed_ = -1;
    QTimer animation_;
    bool dark_ = false;

    // Rubber band: where it started (content coordinates), the selection before it, and
    // whether Ctrl adds to that selection.
    std::optional<QPoint> bandStart_;
    QPoint bandEnd_;
    CollectionSelection bandBase_;
    bool bandAdds_ = false;
    QTimer autoScroll_;

    std::shared_ptr<FileCollectionItem> renaming_;
    QString renamingID_;
    QPointer<QLineEdit> editor_;

    bool pasteable_ = false;
    bool preserved_ = false;

    // A press on an item that may become a drag; a press on an item of a multiple selection
    // narrows the selection to it only at release, so the whole selection can be dragged.
    std::optional<QPoint> dragOrigin_;
    int dragFlat_ = -1;
    int narrowOnRelease_ = -1;
    int dropTarget_ = -1;
    QPointer<QMenu> shownMenu_;
};

} // namespace dozi
