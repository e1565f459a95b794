#pragma once

#include "AppModelFixture.h"

#include "model/FolderViewPreferences.h"
#include "state/window/PaneModel.h"

#include <QWidget>

#include <memory>

namespace dozi::test {

// A gateway over the real one that notes every plan asked for, in order.
class RecordingGateway : public OperationGateway {
public:
    struct Asked {
        OperationKind kind;
        QList<QUrl> sources;
        std::optional<QUrl> destination;
        std::optional<QString> newName;
        CollisionPolicy collision;
    };
    explicit RecordingGateway(std::shared_ptr<OperationGateway> inner) : inner_(std::move(inner)) {}

    QFuture<Result<FileOperationPlan>> plan(OperationKind kind, const QList<QUrl>& sources,
                                            const std::optional<QUrl>& destination,
                                            const std::optional<QString>& newName, CollisionPolicy collision,
                                            const QStringList& tags) override
    {
        asked.push_back(Asked{kind, sources, destination, newName, collision});
        return inner_->plan(kind, sources, destination, newName, collision, tags);
    }
    QFuture<Result<OperationReceipt>> execute(FileOperationPlan plan) override
    {
        executed.push_back(plan);
        return inner_->execute(std::move(plan));
    }
    QFuture<Result<OperationHistory>> history() override { return inner_->history(); }
    QFuture<Result<OperationReceipt>> undo(const QUuid& id) override { return inner_->undo(id); }
    QFuture<Status> setAsideDamagedReceipt(const QString& key) override { return inner_->setAsideDamagedReceipt(key); }
    std::unique_ptr<ReceiptSubscription> subscribe(QObject* subscriber,
                                                   std::function<void(const ReceiptUpdate&)> onReceipt) override
    {
        return inner_->subscribe(subscriber, std::move(onReceipt));
    }
    QFuture<Result<EngineActivity>> activity() override { return inner_->activity(); }
    QFuture<void> cancel(const std::optional<QUuid>& id) override
    {
        cancelled.push_back(id);
        return inner_->cancel(id);
    }
    QFuture<std::optional<UnansweredItem>> unansweredItem() override { return inner_->unansweredItem(); }
    QFuture<bool> stopAll() override { return inner_->stopAll(); }
    QFuture<Result<std::optional<SystemOperationReceipt>>> activeExternalMaintenance() override
    {
        return inner_->activeExternalMaintenance();
    }
    QFuture<Result<std::vector<SystemOperationReceipt>>> externalHistory() override
    {
        return inner_->externalHistory();
    }
    QFuture<Status> endExternalMaintenance(const QUuid& token, const QString& outcome) override
    {
        return inner_->endExternalMaintenance(token, outcome);
    }
    QFuture<bool> hasActiveOperation() override { return inner_->hasActiveOperation(); }
    QFuture<Result<QUuid>> beginExternalMaintenance(const QString& label, const CancellationFlag& caller) override
    {
        return inner_->beginExternalMaintenance(label, caller);
    }

    std::vector<Asked> asked;
    std::vector<FileOperationPlan> executed;
    std::vector<std::optional<QUuid>> cancelled;

private:
    std::shared_ptr<OperationGateway> inner_;
};

// A folder named Downloads under the test's folder, and window models on it.
struct DownloadsFixture : AppModelFixture {
    DownloadsFixture();
    ~DownloadsFixture() override;

    // Makes files (with a little content) and, for names ending in "/", folders.
    void add(const QStringList& names);
    QString path(const QString& name) const { return downloads + QLatin1Char('/') + name; }
    // A model on Downloads, settled, grouped as asked, its listing and analysis published.
    std::unique_ptr<AppModel> open(FileGrouping grouping = FileGrouping::kind);
    // Waits for a snapshot of the pane's current entries.
    void waitForSnapshot(PaneModel& pane);
    // Puts a gateway whose replies the test gives in place of the engine.
    void useScriptedGateway();
    // With the scripted gateway: `files` added, a model on Downloads with its (empty) history
    // answered and the files listed.
    std::unique_ptr<AppModel> openScripted(const QStringList& files);

    std::shared_ptr<ScriptedGateway> scripted;

    QString downloads;
    std::unique_ptr<QWidget> window;
};

} // namespace dozi::test
