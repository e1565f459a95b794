#pragma once

#include "state/tools/DeveloperToolsUI.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHash>
#include <QSet>
#include <QThread>

#include <mutex>
#include <vector>

namespace dozi::test {

// Installed applications by identifier, and the folders opened with them: the desktop's
// applications cannot start here. Called from the controller's worker.
class FakeDeveloperApplications : public DeveloperApplications {
public:
    struct Opened {
        QUrl folder;
        QUrl application;
    };

    std::optional<QUrl> application(const QString& identifier) const override
    {
        std::lock_guard lock(mutex);
        lookups.push_back(identifier);
        const auto found = installed.constFind(identifier);
        return found == installed.constEnd() ? std::nullopt : std::optional<QUrl>(*found);
    }
    bool exists(const QUrl& application) const override
    {
        std::lock_guard lock(mutex);
        workerThreads.insert(QThread::currentThread());
        return !removed.contains(application);
    }
    Status open(const QUrl& folder, const QUrl& application) const override
    {
        std::lock_guard lock(mutex);
        if (failure)
            return Error::named(QStringLiteral("Dozi.Launch"), 1, *failure);
        opened.push_back(Opened{folder, application});
        return Status();
    }

    std::vector<Opened> openedSoFar() const
    {
        std::lock_guard lock(mutex);
        return opened;
    }

    mutable std::mutex mutex;
    QHash<QString, QUrl> installed;
    QSet<QUrl> removed;
    std::optional<QString> failure;
    mutable std::vector<QString> lookups;
    mutable std::vector<Opened> opened;
    mutable QSet<QThread*> workerThreads;
};

// Answers the editor dialog with a scripted choice.
class ScriptedEditorChooser : public EditorChooser {
public:
    std::optional<QUrl> chooseEditor() override
    {
        ++asked;
        return answer;
    }
    std::optional<QUrl> answer;
    int asked = 0;
};

// Records alerts instead of showing them.
class RecordingAlerts : public ModalAlerts {
public:
    int run(const ModalAlert& alert) override
    {
        shown.push_back(alert);
        return 0;
    }
    std::vector<ModalAlert> shown;
};

// The real controller on fakes of the desktop, with every known application installed at
// "/apps/<identifier>".
struct DeveloperToolsFakes {
    std::shared_ptr<FakeDeveloperApplications> applications = std::make_shared<FakeDeveloperApplications>();
    std::shared_ptr<ScriptedEditorChooser> chooser = std::make_shared<ScriptedEditorChooser>();
    std::shared_ptr<RecordingAlerts> alerts = std::make_shared<RecordingAlerts>();

    static QUrl appURL(const QString& identifier) { return QUrl::fromLocalFile(QStringLiteral("/apps/") + identifier); }

    std::shared_ptr<DeveloperToolsUI> make(std::shared_ptr<UserDefaults> defaults, bool installAll = true)
    {
        if (installAll)
            for (const QString& identifier :
                 {QStringLiteral("com.microsoft.VSCode"), QStringLiteral("com.todesktop.230313mzl4w4u92"),
                  QStringLiteral("dev.zed.Zed"), DeveloperToolsUI::terminalIdentifier, DeveloperToolsUI::warpIdentifier})
                applications->installed.insert(identifier, appURL(identifier));
        return std::make_shared<DeveloperToolsUI>(DeveloperToolsUI::Seams{std::move(defaults), applications, chooser, alerts});
    }

    // Runs the event loop until every launch asked for has ended (10 s at most).
    static bool waitForLaunches(DeveloperToolsUI& tools)
    {
        QDeadlineTimer deadline(10000);
        while (tools.isLaunching() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return !tools.isLaunching();
    }
};

} // namespace dozi::test
