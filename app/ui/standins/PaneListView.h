#pragma once

#include "state/AppModel.h"
#include "state/EntryList.h"
#include "state/PaneModel.h"
#include "ui/shell/EditResponder.h"

#include <QAbstractListModel>
#include <QHash>
#include <QListView>
#include <QPointer>

namespace dozi {

class AppModel;
class PaneModel;

// A pane's displayed entries as rows (name; the size is drawn beside it).
class PaneEntriesModel : public QAbstractListModel {
    Q_OBJECT

public:
    explicit PaneEntriesModel(PaneModel* pane, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    const EntryList& entries() const { return entries_; }
    int rowOf(const QString& id) const { return rows_.value(id, -1); }
    void reload();

private:
    QPointer<PaneModel> pane_;
    EntryList entries_;
    QHash<QString, int> rows_;
};

// One pane's list: selection bound to the pane's, the collection keys handed to the window
// model as commands; the Edit menu's copy, cut, paste and undo become file commands.
class PaneListView : public QListView, public EditResponder {
    Q_OBJECT

public:
    PaneListView(AppModel* app, PaneModel* pane, QWidget* parent = nullptr);
    PaneModel* pane() const { return pane_; }

    bool canEdit(EditAction action) const override;
    void edit(EditAction action) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void showPaneSelection();
    void takeListSelection();
    bool hasPasteableFiles() const;

    QPointer<AppModel> app_;
    QPointer<PaneModel> pane_;
    PaneEntriesModel* entries_;
    bool syncing_ = false;
};

} // namespace dozi
