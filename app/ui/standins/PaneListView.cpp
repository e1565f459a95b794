/*
 * Lists a pane's entries, with the size drawn beside each name, and keeps list and pane selection
 * in step. PaneEntriesModel reloads on the pane's signals, and its reset leads to
 * showPaneSelection(); a selection made in the list goes back through takeListSelection(), with
 * syncing_ guarding both directions. Mouse presses and most kinds of focus make the pane active,
 * while opening and edit actions go to the application as file commands.
 */
#include "ui/standins/PaneListView.h"

#include "common/ByteCount.h"
#include "common/FileUrl.h"
#include "state/AppModel.h"
#include "state/PaneModel.h"

#include <QKeyEvent>
#include <QPainter>
#include <QStyledItemDelegate>

namespace dozi {

namespace {

// Shared by the model and the delegate; it lies above Qt::UserRole, clear of Qt's own roles.
constexpr int sizeRole = Qt::UserRole + 1;

// The name as the item's text, the size right-aligned in the same row.
class NameAndSizeDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The base class goes first, because its background and selection would cover a size drawn
        // earlier.
        QStyledItemDelegate::paint(painter, option, index);
        const QString size = index.data(sizeRole).toString();
        if (size.isEmpty())
            return;
        // The same painter goes on to draw other rows, so the pen change must not outlast this
        // one.
        painter->save();
        painter->setPen(option.palette.color(option.state & QStyle::State_Selected ? QPalette::HighlightedText
                                                                                   : QPalette::PlaceholderText));
        // Keeps 8 pixels free at the right: in a row from 0 to 200 the size ends at 192.
        painter->drawText(option.rect.adjusted(0, 0, -8, 0), Qt::AlignRight | Qt::AlignVCenter, size);
        painter->restore();
    }
};

} // namespace

PaneEntriesModel::PaneEntriesModel(PaneModel* pane, QObject* parent) : QAbstractListModel(parent), pane_(pane)
{
    // Each of these can change which entries are displayed or their order, so all five lead to a
    // full reload.
    for (auto signal : {&PaneModel::entriesChanged, &PaneModel::preferencesChanged, &PaneModel::kindFilterChanged,
                        &PaneModel::tagFilterChanged, &PaneModel::downloadsGroupIDChanged})
        connect(pane, signal, this, &PaneEntriesModel::reload);
    reload();
}

// Reads the displayed entries anew, or none once the pane is gone. The id index must be complete
// before endResetModel(), whose signal makes the list look up rows through rowOf(). Of two entries
// with the same id, the later row is kept.
void PaneEntriesModel::reload()
{
    beginResetModel();
    entries_ = pane_ ? pane_->displayedEntries() : EntryList();
    rows_.clear();
    rows_.reserve(int(entries_.size()));
    for (size_t row = 0; row < entries_.size(); ++row)
        rows_.insert(entries_[row].id(), int(row));
    endResetModel();
}

int PaneEntriesModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(entries_.size());
}

QVariant PaneEntriesModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || size_t(index.row()) >= entries_.size())
        return {};
    const FileEntry& entry = entries_[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return entry.name;
    case sizeRole:
        // Sizes read as everywhere else in the application; folders show none.
        return entry.isNavigable() ? QString() : formattedByteCount(entry.size);
    default:
        return {};
    }
}

PaneListView::PaneListView(AppModel* app, PaneModel* pane, QWidget* parent)
    : QListView(parent), app_(app), pane_(pane), entries_(new PaneEntriesModel(pane, this))
{
    // Needed before selectionModel() is used below, as setting the model replaces the selection
    // model.
    setModel(entries_);
    setItemDelegate(new NameAndSizeDelegate(this));
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformItemSizes(true);
    setAccessibleName(urlName(pane->location()));
    connect(pane, &PaneModel::locationChanged, this, [this] { setAccessibleName(urlName(pane_->location())); });
    // Connected after setModel(), so the view has already dropped its old selection when the
    // pane's is put back.
    connect(entries_, &QAbstractItemModel::modelReset, this, &PaneListView::showPaneSelection);
    connect(pane, &PaneModel::selectionChanged, this, &PaneListView::showPaneSelection);
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &PaneListView::takeListSelection);
    connect(pane, &PaneModel::focusRequested, this, [this] { setFocus(Qt::OtherFocusReason); });
    connect(this, &QAbstractItemView::doubleClicked, this, [this] {
        if (app_)
            app_->perform(FileCommand::make(FileCommand::Kind::open));
    });
    // The model first loaded in its own constructor, before its reset signal was connected, so the
    // selection is shown by hand once.
    showPaneSelection();
}

void PaneListView::showPaneSelection()
{
    if (syncing_ || !pane_)
        return;
    syncing_ = true;
    QItemSelection shown;
    // Selected ids that are filtered out of the list have no row and are passed over; the pane
    // keeps them.
    for (const QString& id : pane_->selection()) {
        const int row = entries_->rowOf(id);
        if (row >= 0)
            shown.select(entries_->index(row), entries_->index(row));
    }
    // One call replaces the whole selection; with nothing to show it clears the list.
    selectionModel()->select(shown, QItemSelectionModel::ClearAndSelect);
    syncing_ = false;
}

// Sends the complete set of selected ids rather than the difference, so the pane's selection is
// replaced. syncing_ is held meanwhile, keeping the pane's answering signal from selecting rows
// again.
void PaneListView::takeListSelection()
{
    if (syncing_ || !pane_)
        return;
    syncing_ = true;
    QSet<QString> ids;
    for (const QModelIndex& index : selectionModel()->selectedIndexes())
        ids.insert(entries_->entries()[size_t(index.row())].id());
    pane_->setSelection(ids);
    syncing_ = false;
}

// False without an application or a clipboard, and when the clipboard holds no URLs.
bool PaneListView::hasPasteableFiles() const
{
    const auto& clipboard = app_ ? app_->context()->clipboard : nullptr;
    return clipboard && !clipboard->read().urls.isEmpty();
}

void PaneListView::keyPressEvent(QKeyEvent* event)
{
    using Kind = FileCommand::Kind;
    if (!app_ || !pane_)
        return QListView::keyPressEvent(event);
    // The Edit menu's actions hold these keys; the list's own copy of the current row's
    // text must not run when one of them is disabled.
    for (const auto key : {QKeySequence::Copy, QKeySequence::Cut, QKeySequence::Paste, QKeySequence::Undo,
                           QKeySequence::Redo, QKeySequence::SelectAll})
        if (event->matches(key))
            return event->accept();
    // Opens only on the bare key; combinations such as Shift+Return go to the base list.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        app_->perform(FileCommand::make(Kind::open));
        return event->accept();
    }
    QListView::keyPressEvent(event);
}

bool PaneListView::canEdit(EditAction action) const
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
    // Counts the rows shown, so a list left empty by a filter offers no Select All.
    case EditAction::selectAll:
        return entries_->rowCount() > 0;
    case EditAction::redo:
        return false;
    }
    return false;
}

void PaneListView::edit(EditAction action)
{
    using Kind = FileCommand::Kind;
    // Also proves that app_ and pane_ are set, which the cases below rely on.
    if (!canEdit(action))
        return;
    switch (action) {
    case EditAction::copy: app_->perform(FileCommand::make(Kind::copy)); break;
    case EditAction::cut: app_->perform(FileCommand::make(Kind::cut)); break;
    case EditAction::paste: app_->perform(FileCommand::make(Kind::paste)); break;
    case EditAction::undo: app_->perform(FileCommand::make(Kind::undo)); break;
    case EditAction::selectAll:
        // Activates first, since selecting rows that are all selected already would send no
        // signal.
        app_->activate(pane_);
        selectAll();
        break;
    case EditAction::redo: break;
    }
}

// Activates the pane before the base class handles the press, so it is already active when the
// click changes the selection.
void PaneListView::mousePressEvent(QMouseEvent* event)
{
    if (app_ && pane_)
        app_->activate(pane_);
    QListView::mousePressEvent(event);
}

void PaneListView::focusInEvent(QFocusEvent* event)
{
    // OtherFocusReason is what the focusRequested handler uses, so focus requested by the pane
    // does not activate it again; focus by Tab or mouse does.
    if (app_ && pane_ && event->reason() != Qt::OtherFocusReason)
        app_->activate(pane_);
    QListView::focusInEvent(event);
}

} // namespace dozi
