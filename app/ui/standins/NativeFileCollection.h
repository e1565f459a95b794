#pragma once

// Stand-in for the painted file collection: a QListView over the pane's entries with the
// collection's eight fields, its selection order and its command answers. The painted
// collection replaces it behind the same fields.

#include "model/FolderViewPreferences.h"
#include "presentation/FolderAppearanceStore.h"
#include "state/AppModel.h"
#include "state/PaneModel.h"
#include "state/EntryList.h"
#include "state/FileCommand.h"
#include "ui/shell/EditResponder.h"

#include <QAbstractListModel>
#include <QHash>
#include <QListView>
#include <QPointer>

#include <functional>
#include <optional>
#include <utility>

namespace dozi {

// The entries the collection shows, as rows.
class CollectionEntriesModel : public QAbstractListModel {
    Q_OBJECT

public:
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    const EntryList& entries() const { return entries_; }
    int rowOf(const QString& id) const { return rows_.value(id, -1); }
    void setEntries(EntryList entries);

private:
    EntryList entries_;
    QHash<QString, int> rows_;
};

class NativeFileCollection : public QListView, public EditResponder {
    Q_OBJECT

public:
    NativeFileCollection(PaneModel* pane, AppModel* app, FolderAppearanceStore* appearances,
                         QWidget* parent = nullptr);

    PaneModel* pane() const { return pane_; }
    void setMode(std::optional<BrowserViewMode> mode);
    void setOnSelect(std::function<void(const std::optional<FileEntry>&)> onSelect);
    void setOverrideEntries(std::optional<EntryList> entries);
    void setOnCommand(std::function<void(const FileCommand&)> onCommand);
    void setIconSizeOverride(std::optional<double> size);

    // The layout in use: the mode field, else the pane's view.
    BrowserViewMode layoutMode() const;
    const EntryList& shownEntries() const { return entries_->entries(); }

    // The Edit menu: copy, cut, paste and undo become file commands; Select All is ours.
    bool canEdit(EditAction action) const override;
    void edit(EditAction action) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void scheduleReload();
    void reload();
    void applyLayout();
    void showPaneSelection();
    void takeUserSelection();
    void command(FileCommand::Kind kind);
    bool hasPasteableFiles() const;

    QPointer<PaneModel> pane_;
    QPointer<AppModel> app_;
    QPointer<FolderAppearanceStore> appearances_;
    std::optional<BrowserViewMode> mode_;
    std::function<void(const std::optional<FileEntry>&)> onSelect_;
    std::optional<EntryList> overrideEntries_;
    std::function<void(const FileCommand&)> onCommand_;
    std::optional<double> iconSizeOverride_;

    CollectionEntriesModel* entries_;
    bool applyingModel_ = false;
    bool reloadPending_ = false;
    quint64 shownRevision_ = 0;
    std::optional<std::pair<bool, int>> shownLayout_;
};

} // namespace dozi
