#pragma once

#include "ui/kit/CoalescedUpdate.h"
#include "model/FileEntry.h"
#include "model/FolderViewPreferences.h"
#include "state/window/EntryList.h"
#include "state/commands/FileCommand.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace dozi {

class AppModel;
class DoziCollectionView;
class FolderAppearanceStore;
class PaneModel;

// The file collection of one pane as a widget: the host of a DoziCollectionView and its
// coordinator. Every setter, and every change of the pane, the window model or the folder
// appearances, asks for one update on the next turn of the event loop.
class NativeFileCollection : public QWidget {
    Q_OBJECT

public:
    class Coordinator;

    // What the host shows, in the order of its fields.
    struct Value {
        QPointer<PaneModel> pane;
        QPointer<AppModel> app;
        QPointer<FolderAppearanceStore> appearances;
        std::optional<BrowserViewMode> mode;
        std::function<void(const std::optional<FileEntry>&)> onSelect;
        std::optional<EntryList> overrideEntries;
        std::function<void(const FileCommand&)> onCommand;
        std::optional<double> iconSizeOverride;
        // The list's name for a screen reader, in place of "Files in " and the folder's name.
        std::optional<QString> listName;
    };

    NativeFileCollection(PaneModel* pane, AppModel* app, FolderAppearanceStore* appearances,
                         QWidget* parent = nullptr);
    // With the process's shared folder appearances.
    NativeFileCollection(PaneModel* pane, AppModel* app, QWidget* parent = nullptr);
    // Dismantling: a focused view hands its focus on to the one that replaces it.
    ~NativeFileCollection() override;

    void setPane(PaneModel* pane);
    void setApp(AppModel* app);
    void setAppearances(FolderAppearanceStore* appearances);
    void setMode(std::optional<BrowserViewMode> mode);
    void setOnSelect(std::function<void(const std::optional<FileEntry>&)> onSelect);
    void setOverrideEntries(std::optional<EntryList> entries);
    void setOnCommand(std::function<void(const FileCommand&)> onCommand);
    void setIconSizeOverride(std::optional<double> iconSize);
    void setListName(std::optional<QString> name);
    // Grid tiles of the icon and name only (a desktop shelf's short rows).
    void setNameOnlyTiles(bool on);
    // Their width, where the grid's would leave a short shelf's items a row too few.
    void setNameOnlyTileWidth(std::optional<double> width);

    const Value& value() const { return value_; }
    PaneModel* pane() const { return value_.pane; }
    // The layout in use: the mode field, else the pane's view.
    BrowserViewMode layoutMode() const;
    // The shown entries in display order, before sectioning.
    const EntryList& shownEntries() const;
    Coordinator& coordinator() const { return *coordinator_; }
    DoziCollectionView* collectionView() const { return view_; }

    // Runs the update now (the coalesced one then finds nothing to do).
    void updateNow();

private:
    void scheduleUpdate();
    void observeModels();

    Value value_;
    DoziCollectionView* view_;
    std::unique_ptr<Coordinator> coordinator_;
    std::vector<QMetaObject::Connection> modelConnections_;
    CoalescedUpdate updates_{this, [this] { updateNow(); }};
};

} // namespace dozi
