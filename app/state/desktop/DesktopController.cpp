#include "state/desktop/DesktopController.h"

#include "common/FileUrl.h"
#include "desktop/DesktopLayoutPlanner.h"
#include "state/services/AppContext.h"
#include "state/window/AppModel.h"
#include "state/services/FileSystemLanes.h"
#include "state/services/MainThread.h"
#include "state/window/PaneModel.h"
#include "storage/DamagedRecord.h"
#include "storage/RecordEntries.h"
#include "storage/SQLiteStore.h"

#include <algorithm>

namespace dozi {

// One enable run: its token and the completion its caller awaits. Holding the run keeps
// the controller in reach until the run returns.
struct DesktopController::Run {
    quint64 token = 0;
    TaskCompletion completion;
};

namespace {

QUrl desktopFolder(const AppContext& context)
{
    if (context.environment.desktopDirectory)
        return fileUrl(*context.environment.desktopDirectory);
    if (context.locations.desktop)
        return *context.locations.desktop;
    return childUrl(context.locations.home, QStringLiteral("Desktop"));
}

// The listing's first batch (an empty folder passes); the error's text when it fails.
QFuture<std::optional<QString>> probeListing(const BatchCursorFactory& cursors, const QUrl& desktop)
{
    return runOnFileSystem(desktop, CancellationFlag(), [cursors, desktop]() -> std::optional<QString> {
        if (!cursors)
            return std::nullopt;
        std::unique_ptr<BatchCursor> cursor = cursors(desktop, false, 1, CancellationFlag());
        if (!cursor)
            return std::nullopt;
        Result<std::optional<std::vector<FileEntry>>> first = cursor->next();
        if (!first.ok())
            return first.error().text();
        return std::nullopt;
    });
}

// The shelves' pane shows a grid at 64 points (two assignments, each seen by the pane's observer).
void useShelfView(PaneModel& pane)
{
    FolderViewPreferences preferences = pane.preferences();
    preferences.view = BrowserViewMode::grid;
    pane.setPreferences(preferences);
    preferences.iconSize = 64;
    pane.setPreferences(preferences);
}

Result<std::vector<ShelfPlacement>> readLayout(const std::shared_ptr<SQLiteStore>& store)
{
    if (!store)
        return std::vector<ShelfPlacement>();
    // Placements that cannot be read are left out here and kept in the record by every save.
    Result<ShelfLayoutRead> read = loadShelfLayout(*store);
    if (!read.ok())
        return read.error();
    return std::move(read->placements);
}

} // namespace

DesktopController::DesktopController(QObject* parent) : QObject(parent) {}

DesktopController::DesktopController(const AppContext& context, Platform platform, QObject* parent)
    : QObject(parent),
      context_(std::make_shared<AppContext>(context)),
      platform_(std::move(platform)),
      desktopURL_(desktopFolder(context)),
      fixture_(DesktopSessionPolicy::isFixture(context.environment))
{
    entriesDebounce_.setSingleShot(true);
    entriesDebounce_.setInterval(entriesDebounce);
    connect(&entriesDebounce_, &QTimer::timeout, this, [this] { arrange(false); });
    layoutSave_.setSingleShot(true);
    layoutSave_.setInterval(saveDelay);
    connect(&layoutSave_, &QTimer::timeout, this, [this] {
        QPointer<DesktopController> self(this);
        const std::shared_ptr<SQLiteStore> store = context_->store;
        std::vector<ShelfPlacement> copy = std::move(pendingSave_);
        whenFinished(runInPool([store, copy]() -> std::optional<QString> {
                         if (!store)
                             return std::nullopt;
                         Result<ShelfLayoutRead> saved = saveShelfPlacements(*store, copy);
                         if (!saved.ok())
                             return saved.error().text();
                         return std::nullopt;
                     }),
                     this, [this](std::optional<QString> failure) {
                         if (failure)
                             setError(saveFailureText(*failure));
                     });
    });
    if (platform_.displays)
        connect(platform_.displays.get(), &DisplaySource::changed, this, [this] { arrange(true); },
                Qt::QueuedConnection);
    if (platform_.wake)
        connect(platform_.wake.get(), &WakeSource::didWake, this, [this] {
            if (model_)
                model_->refresh();
            arrange(true);
        }, Qt::QueuedConnection);
    if (!fixture_ && context_->defaults && context_->defaults->boolValue(enabledKey))
        QMetaObject::invokeMethod(this, [this] { enable(); }, Qt::QueuedConnection);
}

DesktopController::~DesktopController()
{
    dropObservations();
    if (platform_.windows)
        platform_.windows->releaseAll();
    delete model_.data();
}

QString DesktopController::openFailureText(const QString& description)
{
    return QStringLiteral("Dozi couldn’t open Desktop. ") + description
           + QStringLiteral(" Choose Desktop in a file-manager window to check its access.");
}

QString DesktopController::layoutDamagedText()
{
    return QStringLiteral("The stored shelf layout (record “%1”) could not be read, so it was left as it is and the "
                          "shelves stay off. Reset Shelf Layout, in the Desktop settings, keeps a copy of it and places "
                          "the shelves anew.")
        .arg(shelfLayoutKey);
}

void DesktopController::setAsideDamagedLayout()
{
    const std::shared_ptr<SQLiteStore> store = context_ ? context_->store : nullptr;
    if (!store)
        return;
    QPointer<DesktopController> self(this);
    whenFinished(runInPool([store] {
                     return DamagedRecord::setAside(*store, shelfLayoutKey, [](const QByteArray& bytes) {
                         return !RecordEntries::read(bytes, RecordEntries::Shape::array).ok();
                     });
                 }),
                 this, [this](const Result<std::optional<QString>>& aside) {
                     if (!aside.ok()) {
                         setError(aside.error().text());
                         return;
                     }
                     // The defaults take the layout's place once the shelves are on.
                     setLayoutDamaged(false);
                     setError(std::nullopt);
                     enable();
                 });
}

QString DesktopController::saveFailureText(const QString& description)
{
    return QStringLiteral("Shelf layout couldn’t be saved: ") + description;
}

std::optional<QString> DesktopController::unavailableReason() const
{
    if (!context_)
        return std::nullopt;
    if (!platform_.windows || !platform_.displays)
        return unavailableText;
    return platform_.windows->unavailableReason();
}

// --- Published state ---

void DesktopController::setEnabled(bool value)
{
    if (isEnabled_ == value)
        return;
    isEnabled_ = value;
    Q_EMIT isEnabledChanged(value);
    Q_EMIT changed();
}

void DesktopController::setEnablingState(bool value)
{
    if (isEnabling_ == value)
        return;
    isEnabling_ = value;
    Q_EMIT isEnablingChanged();
    Q_EMIT changed();
}

void DesktopController::setError(const std::optional<QString>& value)
{
    if (error_ == value)
        return;
    error_ = value;
    Q_EMIT errorChanged();
    Q_EMIT changed();
}

void DesktopController::setShelfCount(int value)
{
    if (shelfCount_ == value)
        return;
    shelfCount_ = value;
    Q_EMIT shelfCountChanged();
    Q_EMIT changed();
}

void DesktopController::setOperationStatus(const std::optional<QString>& value)
{
    if (operationStatus_ == value)
        return;
    operationStatus_ = value;
    Q_EMIT operationStatusChanged();
    Q_EMIT changed();
}

void DesktopController::writeEnabled(bool value)
{
    if (!fixture_ && context_ && context_->defaults)
        context_->defaults->setValue(enabledKey, value);
}

// --- Switching on and off ---

QFuture<void> DesktopController::enableRun()
{
    if (isEnabled_ || activation_.pending || !context_)
        return QtFuture::makeReadyFuture();
    auto run = std::make_shared<Run>();
    run->token = activation_.begin();
    setEnablingState(true);
    setError(std::nullopt);
    if (std::optional<QString> reason = unavailableReason()) {
        setError(*reason);
        Q_EMIT switchOnFailed(*reason);
        finishRun(*run);
        return run->completion.future();
    }
    QFuture<std::optional<QString>> probed = platform_.probe ? platform_.probe(desktopURL_)
                                                             : probeListing(context_->listingCursors, desktopURL_);
    whenFinished(probed, this, [this, run](std::optional<QString> failure) {
        if (!activation_.isCurrent(run->token))
            return finishRun(*run);
        if (failure)
            return failRun(*run, *failure);
        loadLayout(run);
    });
    return run->completion.future();
}

void DesktopController::loadLayout(std::shared_ptr<Run> run)
{
    const std::shared_ptr<SQLiteStore> store = context_->store;
    whenFinished(runInPool([store] { return readLayout(store); }), this,
                 [this, run](Result<std::vector<ShelfPlacement>> loaded) {
                     if (!activation_.isCurrent(run->token))
                         return finishRun(*run);
                     // The stored layout is at fault, not the Desktop: said so, with the way out.
                     setLayoutDamaged(!loaded.ok() && loaded.error().isUnreadableRecord());
                     if (layoutDamaged_)
                         return failRun(*run, layoutDamagedText(), false);
                     if (!loaded.ok())
                         return failRun(*run, loaded.error().text());
                     completeRun(*run, std::move(loaded).value());
                 });
}

void DesktopController::completeRun(const Run& run, std::vector<ShelfPlacement> loaded)
{
    auto* made = new AppModel(context_, desktopURL_, false);
    model_ = made;
    QPointer<DesktopController> self(this);
    QPointer<AppModel> weakModel(made);
    made->commandRouter = [self, weakModel](const FileCommand& command) {
        if (self && weakModel)
            self->handle(command, *weakModel);
    };
    observeModel();
    PaneModel* pane = made->activePane();
    useShelfView(*pane);
    // The folder's stored view arrives with the first listing and replaces it: once more then.
    auto once = std::make_shared<QMetaObject::Connection>();
    *once = connect(pane, &PaneModel::loadedLocationChanged, this, [pane, once] {
        disconnect(*once);
        useShelfView(*pane);
    });
    observations_.push_back(*once);

    placements_ = std::move(loaded);
    for (const ShelfPlacement& fallback : DesktopLayoutPlanner::defaults(displayBounds())) {
        const bool present = std::any_of(placements_.begin(), placements_.end(),
                                         [&](const ShelfPlacement& p) { return p.kind == fallback.kind; });
        if (!present)
            placements_.push_back(fallback);
    }
    setEnabled(true);
    writeEnabled(true);
    observations_.push_back(
        connect(pane, &PaneModel::entriesChanged, &entriesDebounce_, qOverload<>(&QTimer::start)));
    arrange(false);
    finishRun(run);
}

void DesktopController::failRun(const Run& run, const QString& description, bool openingDesktop)
{
    if (activation_.isCurrent(run.token)) {
        const QString text = openingDesktop ? openFailureText(description) : description;
        setError(text);
        Q_EMIT switchOnFailed(text);
    }
    finishRun(run);
}

void DesktopController::setLayoutDamaged(bool value)
{
    if (layoutDamaged_ == value)
        return;
    layoutDamaged_ = value;
    Q_EMIT changed();
}

void DesktopController::finishRun(const Run& run)
{
    if (activation_.isCurrent(run.token)) {
        activation_.pending.reset();
        setEnablingState(false);
    }
    run.completion.finish();
}

void DesktopController::observeModel()
{
    AppModel* made = model_;
    PaneModel* pane = made->activePane();
    observations_.push_back(connect(made, &AppModel::errorMessageChanged, this,
                                    [this, made] { reportModelError(made->errorMessage()); }));
    observations_.push_back(
        connect(pane, &PaneModel::errorChanged, this, [this, pane] { reportModelError(pane->error()); }));
    observations_.push_back(
        connect(made, &AppModel::statusChanged, this, [this, made] { setOperationStatus(made->status()); }));
    setOperationStatus(made->status());
}

void DesktopController::reportModelError(const std::optional<QString>& message)
{
    if (!message)
        return;
    setError(*message);
    if (onError)
        onError(*message);
}

void DesktopController::dropObservations()
{
    for (const QMetaObject::Connection& connection : observations_)
        disconnect(connection);
    observations_.clear();
    entriesDebounce_.stop();
}

void DesktopController::disable()
{
    activation_.invalidate();
    setEnablingState(false);
    setEnabled(false);
    writeEnabled(false);
    dropObservations();
    if (platform_.windows)
        platform_.windows->releaseAll();
    setShelfCount(0);
    if (model_) {
        // Deleted later: a shelf view may be calling in from the menu being handled.
        model_->commandRouter = nullptr;
        model_->deleteLater();
        model_ = nullptr;
    }
}

void DesktopController::toggle()
{
    if (isEnabled_ || isEnabling_) {
        disable();
        return;
    }
    QMetaObject::invokeMethod(this, [this] { enable(); }, Qt::QueuedConnection);
}

// --- Arranging ---

std::vector<DisplayBounds> DesktopController::displayBounds() const
{
    std::vector<DisplayBounds> bounds;
    if (platform_.displays)
        for (const DesktopDisplayDescriptor& display : platform_.displays->displays())
            bounds.push_back(display.bounds);
    return bounds;
}

std::vector<std::pair<QString, QString>> DesktopController::displayChoices() const
{
    std::vector<std::pair<QString, QString>> choices;
    if (platform_.displays)
        for (const DesktopDisplayDescriptor& display : platform_.displays->displays())
            choices.emplace_back(display.id, display.name);
    return choices;
}

void DesktopController::arrange(bool reconcileFrames)
{
    if (!isEnabled_ || !model_ || !platform_.windows)
        return;
    ShelfWindows& windows = *platform_.windows;
    isArranging_ = true;
    const std::vector<ShelfPlacement> layout = DesktopLayoutPlanner::reflow(placements_, displayBounds());
    const std::vector<FileKind> kinds = FileKind::allCases();
    if (layout.empty()) {
        for (FileKind kind : kinds)
            if (windows.has(kind))
                windows.hide(kind);
        setShelfCount(0);
        isArranging_ = false;
        return;
    }
    const std::vector<FileKind> present = presentKinds();
    for (FileKind kind : kinds)
        if (windows.has(kind) && std::find(present.begin(), present.end(), kind) == present.end())
            windows.hide(kind);
    QPointer<DesktopController> self(this);
    for (FileKind kind : present) {
        auto it = std::find_if(layout.begin(), layout.end(), [kind](const ShelfPlacement& p) { return p.kind == kind; });
        if (it == layout.end())
            continue;
        if (!windows.has(kind))
            windows.make(kind, [self](FileKind moved, const ShelfFrame& frame,
                                      const std::optional<ShelfPlacement>& last) {
                if (self)
                    self->rememberUserMovedWindow(moved, frame, last);
            });
        windows.applyPlacementFrame(kind, *it, reconcileFrames);
        if (windows.needsContent(kind, *it))
            windows.host(kind, *it, *this, *model_);
        windows.show(kind);
    }
    setShelfCount(int(present.size()));
    isArranging_ = false;
}

std::vector<FileKind> DesktopController::presentKinds() const
{
    if (!model_ || !model_->activePane())
        return {};
    // An empty Desktop still shows one shelf, the first, with its empty state.
    const FolderEntries& entries = model_->activePane()->entries();
    if (entries.empty())
        return {FileKind::folder};
    const std::vector<FileKind> kinds = FileKind::allCases();
    std::vector<bool> found(kinds.size(), false);
    for (const FileEntry& entry : entries)
        found[size_t(entry.kind.value())] = true;
    std::vector<FileKind> present;
    for (FileKind kind : kinds)
        if (found[size_t(kind.value())])
            present.push_back(kind);
    return present;
}

void DesktopController::saveLayout()
{
    pendingSave_ = placements_;
    layoutSave_.start();
}

// --- Kind operations ---

ShelfPlacement* DesktopController::placementOf(FileKind kind)
{
    auto it = std::find_if(placements_.begin(), placements_.end(), [kind](const ShelfPlacement& p) { return p.kind == kind; });
    return it == placements_.end() ? nullptr : &*it;
}

void DesktopController::afterKindChange(bool reconcileFrames)
{
    arrange(reconcileFrames);
    saveLayout();
}

void DesktopController::collapse(FileKind kind)
{
    ShelfPlacement* placement = placementOf(kind);
    if (!placement)
        return;
    placement->collapsed = !placement->collapsed;
    afterKindChange(true);
}

void DesktopController::resize(FileKind kind, bool larger)
{
    ShelfPlacement* placement = placementOf(kind);
    if (!placement)
        return;
    const ShelfPlacement before = *placement;
    placement->width = larger ? 460 : 320;
    placement->height = larger ? 340 : 230;
    // The shelves it would cover move out of its way; where no free place is left for them,
    // the shelf keeps its size.
    const std::vector<DisplayBounds> displays = displayBounds();
    const std::optional<std::vector<ShelfPlacement>> moved = DesktopLayoutPlanner::makeRoom(
        DesktopLayoutPlanner::reflow(placements_, displays), kind, presentKinds(), displays);
    if (!moved) {
        *placementOf(kind) = before;
        if (model_)
            model_->setStatus(noRoomText);
        return;
    }
    for (const ShelfPlacement& place : *moved) {
        if (ShelfPlacement* other = placementOf(place.kind)) {
            other->displayID = place.displayID;
            other->x = place.x;
            other->y = place.y;
        }
    }
    afterKindChange(true);
}

void DesktopController::setDensity(FileKind kind, bool compact)
{
    ShelfPlacement* placement = placementOf(kind);
    if (!placement)
        return;
    placement->iconSize = compact ? 48 : 72;
    afterKindChange(false);
}

void DesktopController::place(FileKind kind, const QString& displayID)
{
    ShelfPlacement* placement = placementOf(kind);
    if (!placement)
        return;
    const std::vector<DisplayBounds> displays = displayBounds();
    auto display = std::find_if(displays.begin(), displays.end(), [&](const DisplayBounds& d) { return d.id == displayID; });
    if (display == displays.end())
        return;
    placement->displayID = display->id;
    placement->x = display->x + placeInset;
    placement->y = display->y + display->height - placement->height - placeInset;
    afterKindChange(true);
}

void DesktopController::resetLayout()
{
    if (!isEnabled_) {
        if (layoutDamaged_ && !activation_.pending)
            setAsideDamagedLayout();
        return;
    }
    placements_ = DesktopLayoutPlanner::defaults(displayBounds());
    arrange(true);
    saveLayout();
}

void DesktopController::rememberUserMovedWindow(FileKind kind, const ShelfFrame& frame,
                                                const std::optional<ShelfPlacement>& lastPlacement)
{
    if (isArranging_ || !isEnabled_)
        return;
    ShelfPlacement* placement = placementOf(kind);
    if (!placement)
        return;
    placement->x = frame.x;
    placement->width = frame.width;
    if (!placement->collapsed) {
        placement->y = frame.y;
        placement->height = frame.height;
    } else {
        const double height = lastPlacement ? lastPlacement->height : placement->height;
        placement->height = height;
        placement->y = frame.maxY() - height;
    }
    for (const DisplayBounds& display : displayBounds()) {
        if (frame.midX() >= display.x && frame.midX() <= display.x + display.width && frame.midY() >= display.y
            && frame.midY() <= display.y + display.height) {
            placement->displayID = display.id;
            break;
        }
    }
    saveLayout();
}

// --- Commands ---

AppModel* DesktopController::commandModel() const
{
    if (!model_ || !platform_.windows || !platform_.windows->isActive())
        return nullptr;
    return model_;
}

void DesktopController::handle(const FileCommand& command, AppModel& model)
{
    using K = FileCommand::Kind;
    switch (command.kind) {
    case K::open: {
        QPointer<AppModel> weakModel(&model);
        for (const FileEntry& entry : model.selectedEntries()) {
            if (entry.isDirectory && !entry.isPackage) {
                if (onOpen)
                    onOpen(entry.url(), {}, std::nullopt);
            } else if (context_ && context_->opener) {
                context_->opener->open(entry.url(), [weakModel](std::optional<QString> failure) {
                    if (failure && weakModel)
                        weakModel->setErrorMessage(*failure);
                });
            }
        }
        return;
    }
    case K::preview:
        if (context_ && context_->preview)
            context_->preview->show(model.selectedEntries(), std::nullopt);
        return;
    case K::copy:
        model.copySelection(false);
        return;
    case K::activity:
        if (onActivity)
            onActivity();
        return;
    default:
        if (onOpen) {
            PaneModel* pane = model.activePane();
            onOpen(desktopURL_, pane ? pane->selection() : QSet<QString>(), command);
        }
        return;
    }
}

} // namespace dozi
