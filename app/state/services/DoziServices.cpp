#include "state/services/DoziServices.h"

#include "common/FileUrl.h"
#include "engine/FileOperationEngine.h"
#include "listing/DirectoryService.h"
#include "state/window/AppModel.h"
#include "state/application/DoziAppearanceController.h"
#include "state/services/DetachedWork.h"
#include "state/services/MainThread.h"
#include "state/window/PaneModel.h"
#include "execution/OperationPerformer.h"
#include "platform/SystemTrashProvider.h"
#include "storage/SQLiteStore.h"

#include <QDir>
#include <QUrlQuery>

#include <utility>

namespace dozi {

QString DoziServices::dataFolder(const AppEnvironment& environment, const QString& dataHome)
{
    if (environment.dataDirectory)
        return *environment.dataDirectory;
    return dataHome + QStringLiteral("/Dozi");
}

DoziServices::DoziServices(Setup setup) : setup_(std::move(setup)) {}

DoziServices::~DoziServices() = default;

Result<std::unique_ptr<DoziServices>> DoziServices::make(Setup setup)
{
    std::unique_ptr<DoziServices> services(new DoziServices(std::move(setup)));
    // First of all; dropped with the unfinished services when the store cannot be opened.
    if (services->setup_.makeIntegration)
        services->integration_ = services->setup_.makeIntegration();
    const QString folder = dataFolder(services->setup_.environment, services->setup_.dataHome);
    // The folder is taken as it stands; the store creates it when missing.
    QUrl databaseUrl = QUrl::fromLocalFile(folder + QLatin1Char('/') + databaseName);
    Result<std::unique_ptr<SQLiteStore>> opened = SQLiteStore::open(databaseUrl);
    if (!opened.ok())
        return opened.error();
    services->store_ = std::shared_ptr<SQLiteStore>(std::move(opened).value());
    services->engine_ = std::make_shared<FileOperationEngine>(services->store_, std::make_shared<SystemTrashProvider>(),
                                                              OperationPerformer::execution());
    services->context_ = services->setup_.makeContext(services->store_, services->engine_);
    services->desktop_ = services->setup_.makeDesktop(*services->context_);
    services->wireDesktop();

    // Reading the history once turns receipts an earlier run left queued or running into
    // interrupted ones; the result itself is not needed.
    if (services->context_->gateway)
        (void)services->context_->gateway->history();
    return services;
}

void DoziServices::wireDesktop()
{
    QPointer<DoziServices> self(this);
    desktop_->onOpen = [self](const QUrl& url, const QSet<QString>& selection,
                              const std::optional<FileCommand>& command) {
        if (self)
            self->open(url, selection, command);
    };
    desktop_->onActivity = [self] {
        if (self)
            self->showActivity();
    };
    connect(desktop_.get(), &DesktopController::switchOnFailed, this, [this](const QString& reason) {
        if (auto tell = std::exchange(tellDesktopFailure_, nullptr))
            tell(reason);
    });
    // A run that ended otherwise answers no command later.
    connect(desktop_.get(), &DesktopController::isEnablingChanged, this, [this] {
        if (!desktop_->isEnabling())
            tellDesktopFailure_ = nullptr;
    });
    desktop_->onError = [self](const QString& message) {
        if (!self)
            return;
        if (AppModel* model = self->visibleManager(self->desktop_->desktopURL()))
            model->setErrorMessage(message);
    };
}

void DoziServices::toggleDesktop(std::function<void(const QString& reason)> tell)
{
    // Only the latest command is answered.
    tellDesktopFailure_ = std::move(tell);
    desktop_->toggle();
}

void DoziServices::setIntroductionTarget(AppModel* model)
{
    if (introductionTarget_ == model)
        return;
    introductionTarget_ = model;
    Q_EMIT introductionTargetChanged();
}

void DoziServices::setActiveModel(AppModel* model)
{
    if (activeModel_ == model)
        return;
    if (activeModel_)
        disconnect(activeModel_.data(), &QObject::destroyed, this, nullptr);
    activeModel_ = model;
    if (model)
        connect(model, &QObject::destroyed, this, [this] { Q_EMIT activeModelChanged(); });
    Q_EMIT activeModelChanged();
}

void DoziServices::configure(AppModel* model)
{
    setActiveModel(model);
    model->setDesktopEnabled(desktop_->isEnabled());
    model->setDesktopUnavailableReason(desktop_->unavailableReason());
    QPointer<DoziServices> self(this);
    QPointer<AppModel> weakModel(model);
    model->onToggleDesktop = [self, weakModel] {
        if (self)
            self->toggleDesktop([weakModel](const QString& reason) {
                if (weakModel)
                    weakModel->setErrorMessage(reason);
            });
        if (weakModel)
            weakModel->setDesktopEnabled(self ? self->desktop_->isEnabled() : false);
    };
}

void DoziServices::registerWindow(AppModel* model, QObject* window)
{
    for (auto it = managers_.begin(); it != managers_.end();)
        it = (it->second.model && it->second.window) ? std::next(it) : managers_.erase(it);
    managers_[model] = ManagerWindow{model, window};
}

namespace {

// The visible file window to use: the active one, else the first visible one. A request to
// show an item passes over windows with a sheet (or an operation review) up: the window under
// a sheet keeps its folder, and the item shows where the user can see it.
const ManagerWindow* visibleWindow(const std::map<const AppModel*, ManagerWindow>& managers, const WindowHost& host,
                                   const AppModel* active, bool passOverSheets)
{
    const auto usable = [&](const ManagerWindow& entry) {
        return entry.window && entry.model && host.isVisible(entry.window)
            && !(passOverSheets && (entry.model->sheet() || entry.model->reviewPlan()));
    };
    if (active) {
        auto it = managers.find(active);
        if (it != managers.end() && usable(it->second))
            return &it->second;
    }
    for (const auto& [key, entry] : managers)
        if (usable(entry))
            return &entry;
    return nullptr;
}

} // namespace

AppModel* DoziServices::visibleManager(const QUrl& location)
{
    if (const ManagerWindow* chosen = visibleWindow(managers_, *setup_.host, activeModel_.data(), false)) {
        setActiveModel(chosen->model);
        setup_.host->bringToFront(chosen->window);
        return activeModel_;
    }
    newWindow(location);
    return activeModel_;
}

void DoziServices::newWindow(const std::optional<QUrl>& location)
{
    auto* model = new AppModel(context_, location, true);
    QObject* window = setup_.host->makeFileWindow(model, true);
    if (DoziAppearanceController* appearance = DoziAppearanceController::shared())
        appearance->apply(window);
    // Only closed windows go: a minimised one keeps its model and tabs.
    std::erase_if(extraWindows_, [](const QPointer<QObject>& kept) { return kept.isNull(); });
    extraWindows_.emplace_back(window);
    configure(model);
    setup_.host->show(window);
    registerWindow(model, window);
    setup_.host->bringToFront(window);
}

namespace {

// Scheme and host exactly as written: QUrl lower-cases both.
bool isDoziOpenRequest(const QString& raw)
{
    static const QString prefix = QStringLiteral("dozi://open");
    if (!raw.startsWith(prefix))
        return false;
    if (raw.size() == prefix.size())
        return true;
    const QChar next = raw.at(prefix.size());
    return next == QLatin1Char('/') || next == QLatin1Char('?') || next == QLatin1Char('#');
}

std::optional<QUrl> requestedPath(const QUrl& url)
{
    const QUrlQuery query(url);
    for (const auto& [key, value] : query.queryItems(QUrl::FullyEncoded)) {
        if (QByteArray::fromPercentEncoding(key.toLatin1()) != "path")
            continue;
        // The first "path" item decides.
        const QByteArray bytes = QByteArray::fromPercentEncoding(value.toLatin1());
        if (!bytes.startsWith('/') || bytes.contains('\0') || !isValidUtf8(bytes))
            return std::nullopt;
        return fileUrlFromBytes(bytes);
    }
    return std::nullopt;
}

} // namespace

std::optional<QUrl> DoziServices::fileURL(const QString& raw)
{
    const QUrl url(raw, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    if (url.scheme() == QLatin1String("file")) {
        const QString host = url.host();
        if (!host.isEmpty() && host != QLatin1String("localhost"))
            return std::nullopt;
        const QByteArray bytes = pathBytes(url);
        if (!bytes.startsWith('/') || bytes.contains('\0'))
            return std::nullopt;
        return fileUrlFromBytes(bytes);
    }
    if (isDoziOpenRequest(raw))
        return requestedPath(url);
    return std::nullopt;
}

void DoziServices::openIncoming(const QString& raw)
{
    if (std::optional<QUrl> url = fileURL(raw))
        open(*url);
}

void DoziServices::open(const QUrl& url, const QSet<QString>& requested, const std::optional<FileCommand>& command)
{
    std::optional<QUrl> file = fileURL(url.toString(QUrl::FullyEncoded));
    if (!file)
        return;
    // The item is read off the main thread: it may be on a mount that stopped answering.
    const quint64 sequence = ++openRequests_;
    whenFinished(runDetached([file = *file] { return DirectoryService::entry(file); }), this,
                 [this, file = *file, requested, command, sequence](const Result<FileEntry>& item) {
                     if (sequence < shownOpenRequest_)
                         return;
                     shownOpenRequest_ = sequence;
                     const auto manager = [this](const QUrl& location) -> AppModel* {
                         if (const ManagerWindow* chosen
                             = visibleWindow(managers_, *setup_.host, activeModel_.data(), true)) {
                             setActiveModel(chosen->model);
                             setup_.host->bringToFront(chosen->window);
                             return activeModel_;
                         }
                         newWindow(location);
                         return activeModel_;
                     };
                     if (!item.ok()) {
                         // What cannot be read is never handed on (it would go to the default
                         // application): a request from outside only ever shows a folder or
                         // selects an item.
                         if (AppModel* model = manager(file))
                             model->setErrorMessage(item.error().text());
                         return;
                     }
                     const bool folder = item->isNavigable();
                     const QUrl target = folder ? file : parentUrl(file);
                     QSet<QString> selection = requested;
                     if (selection.isEmpty() && !folder)
                         selection.insert(item->id());
                     AppModel* model = manager(target);
                     if (!model)
                         return;
                     // The folder is known: it is shown at once, so the follow-up finds it.
                     model->setSelectedWorkspaceID(std::nullopt);
                     model->clearColumnPane();
                     model->activePane()->navigate(target, true);
                     if (selection.isEmpty() && !command)
                         return;
                     QPointer<AppModel> weak(model);
                     context_->scheduler->after(std::chrono::milliseconds(0), model,
                                                [this, weak, target, selection, command] {
                                                    followUp(weak, target, selection, command, followUpPolls);
                                                });
                 });
}

void DoziServices::followUp(QPointer<AppModel> model, QUrl target, QSet<QString> selection,
                            std::optional<FileCommand> command, int pollsLeft)
{
    if (!model)
        return;
    PaneModel* pane = model->activePane();
    if (!pane || pane->location() != target)
        return;
    const bool loaded = pane->loadedLocation() == target && !pane->isLoading();
    if (!loaded && !pane->error() && pollsLeft > 1) {
        context_->scheduler->after(followUpInterval, model, [this, model, target, selection, command, pollsLeft] {
            followUp(model, target, selection, command, pollsLeft - 1);
        });
        return;
    }
    finishFollowUp(*model, target, selection, command);
}

void DoziServices::finishFollowUp(AppModel& model, const QUrl& target, const QSet<QString>& selection,
                                  const std::optional<FileCommand>& command)
{
    PaneModel* pane = model.activePane();
    if (!pane || pane->location() != target)
        return;
    if (pane->loadedLocation() != target || pane->error()) {
        model.setErrorMessage(destinationNotLoaded + pane->error().value_or(destinationRetry));
        return;
    }
    QSet<QString> present;
    for (const FileEntry& entry : pane->entries())
        if (selection.contains(entry.id()))
            present.insert(entry.id());
    pane->setSelection(present);
    if (!selection.isEmpty() && present.size() < selection.size()) {
        model.setErrorMessage(selectionChanged);
        return;
    }
    if (command)
        model.perform(*command);
}

QUrl DoziServices::requestLocation() const
{
    if (activeModel_)
        if (PaneModel* pane = activeModel_->activePane())
            return pane->location();
    return context_->locations.home;
}

void DoziServices::showIntroduction(AppModel* model)
{
    if (model) {
        setIntroductionTarget(model);
        return;
    }
    if (AppModel* chosen = visibleManager(requestLocation()))
        setIntroductionTarget(chosen);
}

void DoziServices::showActivity()
{
    if (AppModel* model = visibleManager(requestLocation()))
        model->showActivity();
}

void DoziServices::chooseFolder()
{
    if (AppModel* model = visibleManager(requestLocation()))
        model->chooseLocation();
}

DoziRuntime::DoziRuntime(DoziServices::Setup setup)
{
    Result<std::unique_ptr<DoziServices>> made = DoziServices::make(std::move(setup));
    if (made.ok())
        services_ = std::move(made).value();
    else
        startupError_ = made.error().text();
}

} // namespace dozi
