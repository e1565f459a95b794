// The window model's file command dispatch, volumes and locations.
#include "state/window/AppModel.h"

#include "common/FileUrl.h"
#include "platform/TrashLocations.h"
#include "state/services/FileSystemLanes.h"
#include "state/services/MainThread.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>

#include <sys/stat.h>

namespace dozi {

namespace {

// Counted in bytes, as the error output is cut to this length before it is decoded.
constexpr qint64 ejectMessageLimit = 4096;
// Selections up to this many items are checked against the Trash folders at once (well
// under a millisecond); longer ones on the pool.
constexpr qsizetype inlineTrashCheckLimit = 1000;

} // namespace

// Turns the selection into a plan of the given kind. `withDestination` makes the command pane's
// folder the target; `review` is handed on to plan(). A large selection reaches planSelected()
// only after this call has returned, so the destination is fixed here: switching panes while the
// URLs are gathered must not redirect the operation.
void AppModel::planSelection(OperationKind kind, bool withDestination, bool review)
{
    // Disabled in a Trash, as Edit shows it, whether a key, the menu or an accessible action asks.
    if (kind == OperationKind::trash && commandPane() && commandPane()->showsTrashItems())
        return;
    // Read from the command pane before the request is made.
    const std::optional<QUrl> destination =
        withDestination ? std::optional<QUrl>(commandPane()->location()) : std::nullopt;
    (void)withSelectedUrls([this, kind, destination, review](const QList<QUrl>& selected) {
        planSelected(kind, selected, destination, review);
    });
}

// The return value tells the caller whether `use` is still to come (true) or has already run
// (false). Code after the call must not assume that it ran. `use` is moved away only on the branch
// that returns, so the direct call below it still has it.
bool AppModel::withSelectedUrls(std::function<void(const QList<QUrl>&)> use)
{
    if (std::optional<QFuture<QList<QUrl>>> gathering = selectedUrlsOnPool()) {
        whenFinished(*gathering, this, std::move(use));
        return true;
    }
    use(selectedUrls());
    return false;
}

void AppModel::planSelected(OperationKind kind, const QList<QUrl>& selected, const std::optional<QUrl>& destination,
                            bool review)
{
    // Tested before the Trash check, where an empty list has another meaning: without this, a
    // command on no selection would report that the items are already in the Trash.
    if (selected.isEmpty())
        return;
    if (kind != OperationKind::trash) {
        plan(kind, selected, destination, std::nullopt, {}, review);
        return;
    }
    // An item in the Trash is never moved to the Trash again. Reading every path grows with
    // the selection: a long one is read on the pool.
    const auto outsideTrash = [selected] {
        // Works on its own copy of the selection and touches no model state, because it may run on
        // the pool after planSelected() has returned and its reference argument is gone.
        QList<QUrl> sources;
        sources.reserve(selected.size());
        for (const QUrl& url : selected)
            if (!TrashLocations::isInTrash(pathBytes(url)))
                sources.append(url);
        return sources;
    };
    const auto planTrash = [this, review](const QList<QUrl>& sources) {
        // The selection was not empty, so an empty list here means that every item is in the
        // Trash. With three items selected and one of them there, the other two are planned and
        // nothing is said about the third; with all three there, only the status line changes.
        if (sources.isEmpty()) {
            setStatus(alreadyInTrashStatus);
            return;
        }
        plan(OperationKind::trash, sources, std::nullopt, std::nullopt, {}, review);
    };
    // Exactly 1000 items are still checked here; 1001 go to the pool. Both ways end in the same
    // planTrash, which runs plan() or sets the status.
    if (selected.size() <= inlineTrashCheckLimit) {
        planTrash(outsideTrash());
        return;
    }
    whenFinished(runInPool(outsideTrash), this, planTrash);
}

// A router, when set, takes the command whole and nothing below runs. It must not hand the command
// back to perform() on the same model while it is still set, as that would recurse without end.
void AppModel::perform(const FileCommand& command)
{
    assertMainThread();
    if (commandRouter) {
        commandRouter(command);
        return;
    }
    using K = FileCommand::Kind;
    switch (command.kind) {
    case K::reviewOperation:
        // Drops the check attached for an earlier review, so it cannot run for this plan. It goes
        // before setReviewPlan(), whose signals may lead a listener to attach a new check that has
        // to stay.
        reviewValidation = nullptr;
        if (command.plan)
            setReviewPlan(*command.plan);
        return;
    case K::open:
        return openSelection();
    case K::preview: {
        PaneModel* pane = commandPane();
        if (context_->preview)
            context_->preview->show(selectedEntries(), pane->displayedEntries().toVector());
        return;
    }
    case K::rename: {
        // One item is renamed in the pane, two or more through the sheet, and an empty selection
        // does nothing.
        const std::vector<FileEntry> selected = selectedEntries();
        if (selected.size() == 1)
            Q_EMIT commandPane()->renameRequested();
        else if (selected.size() >= 2)
            setSheet(AppSheet::rename);
        return;
    }
    case K::copy:
        return copySelection(false);
    case K::cut:
        return copySelection(true);
    case K::paste:
        return paste(false);
    case K::movePaste:
        return paste(true);
    case K::duplicate:
        return planSelection(OperationKind::duplicate, false, false);
    case K::trash:
        return planSelection(OperationKind::trash, false, false);
    case K::newFolder:
        if (selectedWorkspaceID_) {
            setErrorMessage(QStringLiteral("Open a physical folder to create a folder. Workspaces gather references "
                                           "from their original locations."));
            return;
        }
        return setSheet(AppSheet::newFolder);
    case K::info:
        return setShowInspector(true);
    case K::share: {
        const std::vector<FileEntry> selected = selectedEntries();
        if (selected.empty() || !context_->sharePicker)
            return;
        QList<QUrl> urls;
        for (const FileEntry& entry : selected)
            urls.append(entry.url());
        context_->sharePicker->share(urls, this);
        return;
    }
    case K::tags:
        if (!selectedEntries().empty())
            setSheet(AppSheet::tags);
        return;
    case K::alias:
        return planSelection(OperationKind::alias, true, false);
    case K::compress:
        return planSelection(OperationKind::compressZIP, true, false);
    case K::extract:
        // Of the commands that go through planSelection(), this is the only one that asks for a
        // review.
        return planSelection(OperationKind::extractZIP, true, true);
    case K::appearance:
        return setSheet(AppSheet::appearance);
    case K::favourite:
        // The loop runs over a list returned by value, so whatever addFavourite() changes in the
        // model cannot disturb it.
        for (const FileEntry& entry : selectedEntries())
            if (entry.isNavigable())
                addFavourite(entry.url());
        return;
    case K::undo:
        return undo(std::nullopt);
    case K::newWorkspace:
        return setSheet(AppSheet::workspace);
    case K::tidy:
        return setSheet(AppSheet::tidy);
    case K::smartClean:
        return setSheet(AppSheet::smartClean);
    case K::spaceReview:
        return setSheet(AppSheet::duplicates);
    case K::creativeTools:
        return setSheet(AppSheet::creativeTools);
    case K::activity:
        return showActivity();
    case K::quickActions:
        return setSheet(AppSheet::commands);
    case K::viewOptions:
        return setSheet(AppSheet::viewOptions);
    case K::editPath:
        Q_EMIT editPathRequested();
        return;
    case K::search:
        Q_EMIT searchRequested();
        return;
    case K::connect:
        return setSheet(AppSheet::connect);
    case K::chooseFolder:
        return chooseLocation();
    case K::increaseIconSize:
        return resizeIcons(16);
    case K::decreaseIconSize:
        return resizeIcons(-16);
    case K::crossPaneCopy:
        return transferToOtherPane(false);
    case K::crossPaneMove:
        return transferToOtherPane(true);
    case K::switchPane:
        return switchPane();
    case K::swapPanes:
        return swapPanes();
    case K::terminal: {
        const std::vector<FileEntry> selected = selectedEntries();
        // The first selected item decides: a navigable one is the target itself, any other gives
        // its parent folder. With nothing selected it is the pane's folder.
        QUrl target = commandPane()->location();
        if (!selected.empty())
            target = selected.front().isNavigable() ? selected.front().url() : parentUrl(selected.front().url());
        if (context_->developerTools)
            context_->developerTools->launch(target, DeveloperToolsUI::terminalIdentifier, DeveloperToolsUI::terminalName);
        return;
    }
    case K::editor: {
        const std::vector<FileEntry> selected = selectedEntries();
        // Unlike the terminal, the editor gets the selected item itself, even when it is a file.
        const QUrl target = selected.empty() ? commandPane()->location() : selected.front().url();
        if (context_->developerTools)
            context_->developerTools->openEditor(target);
        return;
    }
    }
}

// --- Volumes and locations ---

void AppModel::refreshVolumes()
{
    assertMainThread();
    // Cancels the previous refresh, then starts a fresh handle, since the old one stays cancelled.
    // The callback keeps a copy, which has to share its cancelled state with `volumeRefresh_`: if
    // A is asked for, then B, and A's listing arrives last, A finds itself cancelled and is
    // dropped.
    volumeRefresh_.cancel();
    volumeRefresh_ = TaskHandle();
    const TaskHandle task = volumeRefresh_;
    // Source and home are copied here so that the job in the lane never touches the model, which
    // may be gone before a slow file system answers.
    std::shared_ptr<VolumeSource> source = context_->volumes;
    const QUrl home = context_->locations.home;
    struct Listing {
        std::vector<QUrl> volumes;
        std::vector<QUrl> cloud;
    };
    // QPromise can be moved but not copied; the shared pointer lets the job that holds it be
    // copied.
    auto promise = std::make_shared<QPromise<Listing>>();
    promise->start();
    QFuture<Listing> listed = promise->future();
    // In the lane of the home folder, whose cloud folders it lists.
    FileSystemLanes::shared().start(
        home,
        [promise, source, home] {
            Listing listing;
            if (source)
                listing.volumes = source->mountedVolumes();
            const QString homePath = home.toLocalFile();
            const QDir storage(homePath + QStringLiteral("/Library/CloudStorage"));
            // A missing folder lists as empty, so having no cloud storage is not an error.
            for (const QString& name : storage.entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::NoSort))
                listing.cloud.push_back(fileUrl(storage.filePath(name)));
            const QString drive = homePath + QStringLiteral("/Library/Mobile Documents/com~apple~CloudDocs");
            // There, or a link (even one whose target is gone): never followed, as the target
            // may be on a file system that does not answer.
            struct stat item {};
            if (::lstat(QFile::encodeName(drive).constData(), &item) == 0)
                listing.cloud.push_back(fileUrl(drive));
            promise->addResult(std::move(listing));
            promise->finish();
        });
    whenFinished(listed, this, [this, task](Listing listing) {
        if (task.isCancelled())
            return; // only the newest listing writes
        // Listeners to the first signal still see the previous cloud locations, as the second list
        // is published after it.
        publish(mountedVolumes_, std::move(listing.volumes), &AppModel::mountedVolumesChanged);
        publish(cloudLocations_, std::move(listing.cloud), &AppModel::cloudLocationsChanged);
    });
}

// Runs the configured program without blocking the window. Success lists the volumes again; every
// failure ends in the window's alert. The process deletes itself in whichever of the two handlers
// ends the run.
void AppModel::eject(const QUrl& volume)
{
    assertMainThread();
    const QString failed = QStringLiteral("The volume couldn’t be ejected.");
    if (context_->ejectProgram.isEmpty()) {
        setErrorMessage(failed);
        return;
    }
    auto* process = new QProcess(this);
    // The child sees only these two variables, nothing of the application's own environment. The
    // fixed locale keeps its messages in one language and in UTF-8, as they are decoded below.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    process->setProcessEnvironment(environment);
    process->setProgram(context_->ejectProgram);
    process->setArguments({QStringLiteral("mount"), QStringLiteral("-e"), volume.toLocalFile()});
    // Owned by the process, so it goes away with it and cannot fire on a deleted one.
    auto* timeout = new QTimer(process);
    timeout->setSingleShot(true);
    connect(timeout, &QTimer::timeout, process, [process] { process->kill(); });
    connect(process, &QProcess::finished, this, [this, process, failed](int code, QProcess::ExitStatus status) {
        process->deleteLater();
        if (status == QProcess::NormalExit && code == 0) {
            refreshVolumes();
            return;
        }
        // The program's own words are shown only if it exited by itself. Exit code 2 with "busy"
        // and "retry" on two lines shows "busy"; a run killed by the timeout shows the general
        // text, whatever it had printed.
        const QString firstLine =
            QString::fromUtf8(process->readAllStandardError().left(ejectMessageLimit)).section(QLatin1Char('\n'), 0, 0).trimmed();
        setErrorMessage(status == QProcess::NormalExit && !firstLine.isEmpty() ? firstLine : failed);
    });
    connect(process, &QProcess::errorOccurred, this, [this, process, failed](QProcess::ProcessError error) {
        // A process that never started sends no finished(), so this handler has to delete it and
        // raise the alert. For other errors that would do the work twice.
        if (error != QProcess::FailedToStart)
            return; // a crash or a kill ends in finished()
        process->deleteLater();
        setErrorMessage(failed);
    });
    process->start();
    // Still valid if the start failed at once: deleteLater() waits for the event loop, so process
    // and timer outlive this function.
    timeout->start(context_->ejectTimeout);
}

void AppModel::chooseLocation()
{
    assertMainThread();
    if (!context_->folderChooser)
        return;
    // The chooser may answer after the window has closed, so the callback holds a guarded pointer
    // instead of `this`. An answer without a folder changes nothing.
    QPointer<AppModel> guard(this);
    context_->folderChooser->chooseFolder([guard](std::optional<QUrl> folder) {
        if (guard && folder)
            guard->open(*folder);
    });
}

} // namespace dozi
