/*
 * Shows a pane's entries as a list or an icon grid and keeps the view's selection and the pane's
 * in step. A pane change queues one reload, which refills CollectionEntriesModel and then selects
 * the pane's chosen ids again; a selection made in the view travels back through
 * takeUserSelection(). Both directions share applyingModel_, which stops one from answering the
 * change made by the other. Double-click, Return and most edit actions become file commands sent
 * through command().
 */
#include "ui/standins/NativeFileCollection.h"

#include "common/FileUrl.h"
#include "presentation/FolderAppearanceStore.h"
#include "state/AppModel.h"
#include "state/PaneModel.h"
#include "ui/kit/SymbolImages.h"

#include <QKeyEvent>
#include <QMimeDatabase>

namespace dozi {

// A flat list: a valid parent is a row, and rows have no children.
int CollectionEntriesModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(entries_.size());
}

QVariant CollectionEntriesModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || size_t(index.row()) >= entries_.size())
        return {};
    const FileEntry& entry = entries_[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return entry.name;
    case Qt::ToolTipRole:
        return entry.url().path();
    case Qt::DecorationRole: {
        if (entry.isNavigable()) {
            // Static, so the tinted icon is made once, on first use, and shared by all folder
            // rows.
            static const QIcon folder = SymbolImages::tintedIcon(QStringLiteral("folder"), 128, QColor(0x2F, 0x9C, 0x95));
            return folder;
        }
        static QMimeDatabase mimes;
        // Goes by the name's extension alone, so no file is opened to pick an icon.
        const QMimeType type = mimes.mimeTypeForFile(entry.name, QMimeDatabase::MatchExtension);
        return SymbolImages::themeIcon(type.iconName(),
                                       SymbolImages::themeIcon(type.genericIconName(), SymbolImages::icon(QStringLiteral("doc"))));
    }
    default:
        return {};
    }
}

// Replaces all rows inside a model reset, which makes views drop their selection; reload()
// therefore shows the pane's selection again afterwards. The id index is rebuilt with the entries
// so that rowOf() agrees with them; if an id occurs twice, the later row wins.
void CollectionEntriesModel::setEntries(EntryList entries)
{
    beginResetModel();
    entries_ = std::move(entries);
    rows_.clear();
    rows_.reserve(int(entries_.size()));
    for (size_t row = 0; row < entries_.size(); ++row)
        rows_.insert(entries_[row].id(), int(row));
    endResetModel();
}

NativeFileCollection::NativeFileCollection(PaneModel* pane, AppModel* app, FolderAppearanceStore* appearances,
                                           QWidget* parent)
    : QListView(parent), pane_(pane), app_(app), appearances_(appearances), entries_(new CollectionEntriesModel(this))
{
    // Must come before the use of selectionModel() below, since setting a model gives the view a
    // new selection model.
    setModel(entries_);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformItemSizes(true);
    setResizeMode(QListView::Adjust);
    setFrameShape(QFrame::NoFrame);
    viewport()->setAutoFillBackground(false);
    setAccessibleName(urlName(pane->location()));
    // The pane drops its display order after announcing a change: read it on the next turn.
    connect(pane, &PaneModel::changed, this, &NativeFileCollection::scheduleReload);
    connect(pane, &PaneModel::locationChanged, this,
            [this] { setAccessibleName(urlName(pane_->location())); });
    connect(pane, &PaneModel::selectionChanged, this, &NativeFileCollection::showPaneSelection);
    connect(pane, &PaneModel::focusRequested, this, [this] { setFocus(Qt::OtherFocusReason); });
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &NativeFileCollection::takeUserSelection);
    connect(this, &QAbstractItemView::doubleClicked, this, [this] { command(FileCommand::Kind::open); });
    reload();
    applyLayout();
}

void NativeFileCollection::setMode(std::optional<BrowserViewMode> mode)
{
    mode_ = mode;
    applyLayout();
}

void NativeFileCollection::setOnSelect(std::function<void(const std::optional<FileEntry>&)> onSelect)
{
    onSelect_ = std::move(onSelect);
}

// While a list is set here it is shown instead of the pane's entries; an empty optional goes back
// to the pane. The reload is direct, because the pane's revision says nothing about this list.
void NativeFileCollection::setOverrideEntries(std::optional<EntryList> entries)
{
    overrideEntries_ = std::move(entries);
    reload();
}

void NativeFileCollection::setOnCommand(std::function<void(const FileCommand&)> onCommand)
{
    onCommand_ = std::move(onCommand);
}

void NativeFileCollection::setIconSizeOverride(std::optional<double> size)
{
    iconSizeOverride_ = size;
    applyLayout();
}

BrowserViewMode NativeFileCollection::layoutMode() const
{
    if (mode_)
        return *mode_;
    return pane_ ? pane_->preferences().view : BrowserViewMode::list;
}

void NativeFileCollection::applyLayout()
{
    if (!pane_)
        return;
    const bool grid = layoutMode() == BrowserViewMode::grid;
    // The preference is halved and cut to a whole number: 128 gives 64-pixel icons in cells of 120
    // by 104.
    const int icon = int(iconSizeOverride_.value_or(pane_->preferences().iconSize) * 0.5);
    // Skips the relayout when neither value changed. The stored pair starts out empty, so the
    // first call gets through.
    if (shownLayout_ == std::make_pair(grid, icon))
        return;
    shownLayout_ = std::make_pair(grid, icon);
    setViewMode(grid ? QListView::IconMode : QListView::ListMode);
    setIconSize(grid ? QSize(icon, icon) : QSize(18, 18));
    // An empty size turns the fixed grid off for the list layout.
    setGridSize(grid ? QSize(icon + 56, icon + 40) : QSize());
    setWordWrap(grid);
    // Icon mode would otherwise let the user drag items to new places.
    setMovement(QListView::Static);
    setSpacing(grid ? 4 : 0);
}

// Folds several changes within one turn of the event loop into a single reload: the first one
// queues the call and the rest see the flag.
void NativeFileCollection::scheduleReload()
{
    if (reloadPending_)
        return;
    reloadPending_ = true;
    QMetaObject::invokeMethod(this, [this] {
        // Cleared before the work, so a change announced during the reload queues another.
        reloadPending_ = false;
        if (!pane_)
            return;
        applyLayout();
        // The layout follows the pane even with override entries, but rows are refilled only when
        // the pane's own are shown and their revision has moved.
        if (!overrideEntries_ && pane_->displayRevision() != shownRevision_)
            reload();
    }, Qt::QueuedConnection);
}

void NativeFileCollection::reload()
{
    if (!pane_)
        return;
    shownRevision_ = pane_->displayRevision();
    entries_->setEntries(overrideEntries_ ? *overrideEntries_ : pane_->displayedEntries());
    showPaneSelection();
}

// Replaces the view's selection with the pane's. Ids that have no row here are skipped, and
// nothing is written back to the pane.
void NativeFileCollection::showPaneSelection()
{
    if (applyingModel_ || !pane_)
        return;
    applyingModel_ = true;
    QItemSelection shown;
    for (const QString& id : pane_->selection()) {
        const int row = entries_->rowOf(id);
        if (row >= 0)
            shown.select(entries_->index(row), entries_->index(row));
    }
    selectionModel()->select(shown, QItemSelectionModel::ClearAndSelect);
    applyingModel_ = false;
}

void NativeFileCollection::takeUserSelection()
{
    if (applyingModel_ || !pane_ || !app_)
        return;
    // Set before the pane is touched: its selectionChanged signal would otherwise run
    // showPaneSelection() in the middle of this change.
    applyingModel_ = true;
    // The user's change, in order: the pane becomes active, takes the selection, the callback
    // hears of its first entry, and the collection takes the focus.
    app_->activate(pane_);
    QSet<QString> ids;
    for (const QModelIndex& index : selectionModel()->selectedIndexes())
        ids.insert(entries_->entries()[size_t(index.row())].id());
    pane_->setSelection(ids);
    if (onSelect_) {
        const std::vector<FileEntry> selected = pane_->selectedEntries();
        // An emptied selection is reported too, as an empty optional.
        onSelect_(selected.empty() ? std::nullopt : std::optional<FileEntry>(selected.front()));
    }
    setFocus(Qt::OtherFocusReason);
    applyingModel_ = false;
}

// A callback takes the command over completely; the application performs it only when no callback
// is set.
void NativeFileCollection::command(FileCommand::Kind kind)
{
    const FileCommand made = FileCommand::make(kind);
    if (onCommand_)
        onCommand_(made);
    else if (app_)
        app_->perform(made);
}

bool NativeFileCollection::hasPasteableFiles() const
{
    const auto& clipboard = app_ ? app_->context()->clipboard : nullptr;
    return clipboard && !clipboard->read().urls.isEmpty();
}

// Undo is offered whenever app and pane exist, without asking whether there is anything to undo.
// Paste reads the clipboard on each call.
bool NativeFileCollection::canEdit(EditAction action) const
{
    if (!app_ || !pane_)
        return false;
    switch (action) {
    case EditAction::copy:
    case EditAction::cut:
        return !pane_->selection().isEmpty();
    case EditAction::paste:
        return hasPasteableFiles();
    case EditAction::undo:
        return true;
    case EditAction::selectAll:
        return entries_->rowCount() > 0;
    case EditAction::redo:
        return false;
    }
    return false;
}

void NativeFileCollection::edit(EditAction action)
{
    using Kind = FileCommand::Kind;
    // Checked again here, so a call for an action that is not available does nothing.
    if (!canEdit(action))
        return;
    switch (action) {
    case EditAction::copy: command(Kind::copy); break;
    case EditAction::cut: command(Kind::cut); break;
    case EditAction::paste: command(Kind::paste); break;
    case EditAction::undo: command(Kind::undo); break;
    case EditAction::selectAll:
        // selectAll() reports nothing when every row is already selected, so the pane is activated
        // explicitly. Otherwise the new selection reaches the pane through takeUserSelection().
        if (app_)
            app_->activate(pane_);
        selectAll();
        break;
    case EditAction::redo: break;
    }
}

void NativeFileCollection::keyPressEvent(QKeyEvent* event)
{
    using Kind = FileCommand::Kind;
    if (!app_ || !pane_)
        return QListView::keyPressEvent(event);
    // The Edit menu's actions hold these keys; the view's own copy of the current row's text
    // must not run while one of them is disabled.
    for (const auto key : {QKeySequence::Copy, QKeySequence::Cut, QKeySequence::Paste, QKeySequence::Undo,
                           QKeySequence::Redo, QKeySequence::SelectAll})
        if (event->matches(key))
            return event->accept();
    // Return with a modifier such as Shift is left to the base view.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        command(Kind::open);
        return event->accept();
    }
    QListView::keyPressEvent(event);
}

} // namespace dozi
