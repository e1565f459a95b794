#include "ui/collection/NativeFileCollection.h"

#include "presentation/FolderAppearanceStore.h"
#include "state/window/AppModel.h"
#include "state/window/PaneModel.h"
#include "ui/collection/DoziCollectionView.h"
#include "ui/collection/NativeFileCollectionCoordinator.h"
#include "ui/presentation/FolderArt.h"

#include <QVBoxLayout>

namespace dozi {

NativeFileCollection::NativeFileCollection(PaneModel* pane, AppModel* app, FolderAppearanceStore* appearances,
                                           QWidget* parent)
    : QWidget(parent), view_(new DoziCollectionView(this))
{
    FolderArt::install();
    value_.pane = pane;
    value_.app = app;
    value_.appearances = appearances;
    coordinator_ = std::make_unique<Coordinator>(value_, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    setFocusProxy(view_);

    view_->setDataSource(coordinator_.get());
    // A drop target for files from anywhere.
    view_->viewport()->setAcceptDrops(true);
    coordinator_->collection = view_;
    coordinator_->installHandlersFor(view_);
    observeModels();
    updateNow();
}

NativeFileCollection::NativeFileCollection(PaneModel* pane, AppModel* app, QWidget* parent)
    : NativeFileCollection(pane, app, &FolderAppearanceStore::shared(), parent)
{
}

NativeFileCollection::~NativeFileCollection()
{
    for (const auto& connection : modelConnections_)
        disconnect(connection);
    if (coordinator_->collection)
        coordinator_->collection->preserveKeyboardFocusForReplacement();
    view_->setDataSource(nullptr);
}

void NativeFileCollection::observeModels()
{
    for (const auto& connection : modelConnections_)
        disconnect(connection);
    modelConnections_.clear();
    if (value_.pane)
        modelConnections_.push_back(connect(value_.pane, &PaneModel::changed, this, &NativeFileCollection::scheduleUpdate));
    if (value_.app)
        modelConnections_.push_back(connect(value_.app, &AppModel::changed, this, &NativeFileCollection::scheduleUpdate));
    if (value_.appearances)
        modelConnections_.push_back(connect(value_.appearances, &FolderAppearanceStore::revisionChanged, this,
                                            &NativeFileCollection::scheduleUpdate));
}

void NativeFileCollection::scheduleUpdate()
{
    updates_.schedule();
}

void NativeFileCollection::updateNow()
{
    updates_.done();
    coordinator_->update(value_);
}

void NativeFileCollection::setPane(PaneModel* pane)
{
    value_.pane = pane;
    observeModels();
    scheduleUpdate();
}

void NativeFileCollection::setApp(AppModel* app)
{
    value_.app = app;
    observeModels();
    scheduleUpdate();
}

void NativeFileCollection::setAppearances(FolderAppearanceStore* appearances)
{
    value_.appearances = appearances;
    observeModels();
    scheduleUpdate();
}

void NativeFileCollection::setMode(std::optional<BrowserViewMode> mode)
{
    value_.mode = mode;
    scheduleUpdate();
}

void NativeFileCollection::setOnSelect(std::function<void(const std::optional<FileEntry>&)> onSelect)
{
    value_.onSelect = std::move(onSelect);
    scheduleUpdate();
}

BrowserViewMode NativeFileCollection::layoutMode() const { return coordinator_->mode; }

const EntryList& NativeFileCollection::shownEntries() const { return coordinator_->entries; }

void NativeFileCollection::setOverrideEntries(std::optional<EntryList> entries)
{
    value_.overrideEntries = std::move(entries);
    scheduleUpdate();
}

void NativeFileCollection::setOnCommand(std::function<void(const FileCommand&)> onCommand)
{
    value_.onCommand = std::move(onCommand);
    scheduleUpdate();
}

void NativeFileCollection::setListName(std::optional<QString> name)
{
    value_.listName = std::move(name);
    scheduleUpdate();
}

void NativeFileCollection::setNameOnlyTiles(bool on) { view_->setNameOnlyTiles(on); }

void NativeFileCollection::setNameOnlyTileWidth(std::optional<double> width) { view_->setNameOnlyTileWidth(width); }

void NativeFileCollection::setIconSizeOverride(std::optional<double> iconSize)
{
    value_.iconSizeOverride = iconSize;
    scheduleUpdate();
}

} // namespace dozi
