#pragma once

#include "common/Result.h"
#include "state/services/AppContext.h"
#include "state/desktop/DesktopController.h"
#include "state/application/SystemIntegration.h"
#include "state/commands/FileCommand.h"
#include "state/application/WindowHost.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUrl>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace dozi {

class AppModel;
class FileOperationEngine;
class SQLiteStore;

// One registered file window and its model; alive while both are.
struct ManagerWindow {
    QPointer<AppModel> model;
    QPointer<QObject> window;
};

// The one services object of the process: the store, the engine, the desktop shelves and the
// bookkeeping of the file windows. Main thread only.
class DoziServices : public QObject {
    Q_OBJECT

public:
    // What the services are built from: the models' context over the opened store and
    // engine (the platform adds its seams), and the shelves' controller.
    struct Setup {
        AppEnvironment environment;
        // $XDG_DATA_HOME (the data folder's parent when DOZI_DATA_DIRECTORY is absent).
        QString dataHome;
        std::function<std::shared_ptr<AppContext>(std::shared_ptr<SQLiteStore>, std::shared_ptr<FileOperationEngine>)>
            makeContext;
        std::function<std::unique_ptr<DesktopController>(const AppContext&)> makeDesktop;
        // The folder-handler controller, made before anything else (none in some tests).
        std::function<std::unique_ptr<SystemIntegration>()> makeIntegration;
        std::shared_ptr<WindowHost> host;
    };

    static inline const QString databaseName = QStringLiteral("Dozi.sqlite");
    static inline const QString destinationNotLoaded =
        QStringLiteral("The destination view couldn’t finish loading. No file action was performed. ");
    static inline const QString destinationRetry = QStringLiteral("Try opening the folder again.");
    static inline const QString selectionChanged =
        QStringLiteral("The selected files changed or are no longer available. Select them again before continuing.");
    static constexpr int followUpPolls = 200;
    static constexpr std::chrono::milliseconds followUpInterval{50};

    // The data folder: DOZI_DATA_DIRECTORY unchanged when present, else dataHome + "/Dozi".
    static QString dataFolder(const AppEnvironment& environment, const QString& dataHome);
    // Opens the store and builds the rest; the store's error when it cannot be opened.
    static Result<std::unique_ptr<DoziServices>> make(Setup setup);
    ~DoziServices() override;

    // The file URL an incoming URL stands for, or nothing.
    static std::optional<QUrl> fileURL(const QString& raw);

    const std::shared_ptr<SQLiteStore>& store() const { return store_; }
    const std::shared_ptr<FileOperationEngine>& engine() const { return engine_; }
    const std::shared_ptr<AppContext>& context() const { return context_; }
    DesktopController& desktop() const { return *desktop_; }
    // Switches the shelves on or off; a switch-on that ends without shelves hands `tell` the
    // reason (the text Settings › Desktop shows), so the command that asked can say it.
    void toggleDesktop(std::function<void(const QString& reason)> tell);
    SystemIntegration* integration() const { return integration_.get(); }
    AppModel* activeModel() const { return activeModel_; }
    void setActiveModel(AppModel* model);
    AppModel* introductionTarget() const { return introductionTarget_; }
    void setIntroductionTarget(AppModel* model);
    QString settingsSelection = QStringLiteral("general");
    const std::map<const AppModel*, ManagerWindow>& managers() const { return managers_; }
    size_t extraWindowCount() const { return extraWindows_.size(); }

    void configure(AppModel* model);
    void registerWindow(AppModel* model, QObject* window);
    AppModel* visibleManager(const QUrl& location);
    void open(const QUrl& url, const QSet<QString>& selection = {},
              const std::optional<FileCommand>& command = std::nullopt);
    // An incoming URL in raw text (open requests from other programs).
    void openIncoming(const QString& raw);
    void showIntroduction(AppModel* model);
    void showActivity();
    void chooseFolder();
    void newWindow(const std::optional<QUrl>& location);

Q_SIGNALS:
    void introductionTargetChanged();
    // The model marked active changed, or went away.
    void activeModelChanged();

private:
    explicit DoziServices(Setup setup);
    void wireDesktop();
    void followUp(QPointer<AppModel> model, QUrl target, QSet<QString> selection,
                  std::optional<FileCommand> command, int pollsLeft);
    void finishFollowUp(AppModel& model, const QUrl& target, const QSet<QString>& selection,
                        const std::optional<FileCommand>& command);
    QUrl requestLocation() const;

    Setup setup_;
    std::unique_ptr<SystemIntegration> integration_;
    std::shared_ptr<SQLiteStore> store_;
    std::shared_ptr<FileOperationEngine> engine_;
    std::shared_ptr<AppContext> context_;
    std::unique_ptr<DesktopController> desktop_;
    std::function<void(const QString&)> tellDesktopFailure_;
    QPointer<AppModel> activeModel_;
    QPointer<AppModel> introductionTarget_;
    std::vector<QPointer<QObject>> extraWindows_;
    std::map<const AppModel*, ManagerWindow> managers_;
    // Requests from outside are looked at off the main thread and may come back out of order:
    // one that comes back after a later one was shown is dropped.
    quint64 openRequests_ = 0;
    quint64 shownOpenRequest_ = 0;
};

// Built once: the services, or the text of the error that stopped them.
class DoziRuntime {
public:
    explicit DoziRuntime(DoziServices::Setup setup);
    DoziServices* services() const { return services_.get(); }
    const std::optional<QString>& startupError() const { return startupError_; }

private:
    std::unique_ptr<DoziServices> services_;
    std::optional<QString> startupError_;
};

} // namespace dozi
