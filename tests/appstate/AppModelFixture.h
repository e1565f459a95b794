#pragma once

#include "AppStateFixture.h"
#include "FakeDeveloperTools.h"

#include "engine/FileOperationEngine.h"
#include "execution/OperationPerformer.h"
#include "platform/SystemTrashProvider.h"
#include "presentation/FolderAppearanceStore.h"
#include "state/window/AppModel.h"
#include "state/commands/DoziFileClipboard.h"
#include "state/commands/OperationGateway.h"

#include <QFutureInterface>
#include <QPromise>

#include <deque>

namespace dozi::test {

// Records what would be opened; no test launches an application.
class RecordingOpener : public SystemOpener {
public:
    void open(const QUrl& url, std::function<void(std::optional<QString>)> done) override
    {
        opened.push_back(url);
        done(failure);
    }
    std::vector<QUrl> opened;
    std::optional<QString> failure;
};

// The clipboard's rules on a clipboard of our own (the real one needs a display).
class FakePasteboard : public Pasteboard {
public:
    bool writeUrls(const QList<QUrl>& written) override
    {
        if (refuse)
            return false;
        urls = written;
        text.clear();
        ++count;
        return true;
    }
    QList<QUrl> readFileUrls() override
    {
        for (const QUrl& url : urls)
            if (!url.isLocalFile())
                return {};
        return urls;
    }
    qint64 changeCount() const override { return count; }
    // Another program puts text on the clipboard.
    void otherProgramWritesText(const QString& value)
    {
        urls.clear();
        text = value;
        ++count;
    }

    QList<QUrl> urls;
    QString text;
    qint64 count = 0;
    bool refuse = false;
};

// Hands out futures the test resolves by hand, and records each call.
class ScriptedGateway : public OperationGateway {
public:
    struct PlanCall {
        OperationKind kind;
        QList<QUrl> sources;
        std::optional<QUrl> destination;
        std::optional<QString> newName;
        CollisionPolicy collision;
        QStringList tags;
        std::shared_ptr<QPromise<Result<FileOperationPlan>>> promise;
    };

    QFuture<Result<FileOperationPlan>> plan(OperationKind kind, const QList<QUrl>& sources,
                                            const std::optional<QUrl>& destination,
                                            const std::optional<QString>& newName, CollisionPolicy collision,
                                            const QStringList& tags) override
    {
        auto promise = started<Result<FileOperationPlan>>();
        plans.push_back(PlanCall{kind, sources, destination, newName, collision, tags, promise});
        return promise->future();
    }
    QFuture<Result<OperationReceipt>> execute(FileOperationPlan plan) override
    {
        executed.push_back(plan);
        auto promise = started<Result<OperationReceipt>>();
        executions.push_back(promise);
        return promise->future();
    }
    // Resolved with the readable receipts, or with a whole history through `damagedHistories`.
    QFuture<Result<OperationHistory>> history() override
    {
        auto promise = started<Result<std::vector<OperationReceipt>>>();
        histories.push_back(promise);
        auto whole = started<Result<OperationHistory>>();
        damagedHistories.push_back(whole);
        (void)promise->future().then([whole](const Result<std::vector<OperationReceipt>>& read) {
            whole->addResult(read.ok() ? Result<OperationHistory>(OperationHistory(*read))
                                       : Result<OperationHistory>(read.error()));
            whole->finish();
        });
        return whole->future();
    }
    QFuture<Result<OperationReceipt>> undo(const QUuid& id) override
    {
        undone.push_back(id);
        auto promise = started<Result<OperationReceipt>>();
        undos.push_back(promise);
        return promise->future();
    }
    QFuture<Status> setAsideDamagedReceipt(const QString& key) override
    {
        setAside.push_back(key);
        return QtFuture::makeReadyFuture(Status());
    }
    std::unique_ptr<ReceiptSubscription> subscribe(QObject*, std::function<void(const ReceiptUpdate&)> onReceipt) override
    {
        subscribers.push_back(std::move(onReceipt));
        ++subscribeCalls;
        struct Nothing : ReceiptSubscription {
            void stop() override {}
        };
        return std::make_unique<Nothing>();
    }
    QFuture<Result<EngineActivity>> activity() override
    {
        auto promise = started<Result<EngineActivity>>();
        promise->addResult(EngineActivity::idle);
        promise->finish();
        return promise->future();
    }

    QFuture<void> cancel(const std::optional<QUuid>& id) override
    {
        cancelled.push_back(id);
        return QtFuture::makeReadyFuture();
    }
    QFuture<std::optional<UnansweredItem>> unansweredItem() override
    {
        auto promise = started<std::optional<UnansweredItem>>();
        unansweredQuestions.push_back(promise);
        return promise->future();
    }
    QFuture<bool> stopAll() override
    {
        auto promise = started<bool>();
        stops.push_back(promise);
        return promise->future();
    }
    QFuture<Result<std::optional<SystemOperationReceipt>>> activeExternalMaintenance() override
    {
        auto promise = started<Result<std::optional<SystemOperationReceipt>>>();
        activeMaintenances.push_back(promise);
        return promise->future();
    }
    QFuture<Result<std::vector<SystemOperationReceipt>>> externalHistory() override
    {
        auto promise = started<Result<std::vector<SystemOperationReceipt>>>();
        externalHistoryCalls.push_back(promise);
        return promise->future();
    }
    QFuture<Status> endExternalMaintenance(const QUuid& token, const QString& outcome) override
    {
        ended.emplace_back(token, outcome);
        return QtFuture::makeReadyFuture(Status());
    }
    QFuture<bool> hasActiveOperation() override { return QtFuture::makeReadyFuture(activeOperation); }
    QFuture<Result<QUuid>> beginExternalMaintenance(const QString& label, const CancellationFlag&) override
    {
        begun.push_back(label);
        return QtFuture::makeReadyFuture(Result<QUuid>(QUuid::createUuid()));
    }

    // Streams a receipt to every subscriber, as the engine's stream would (on the main thread),
    // with its progress counted.
    void stream(const OperationReceipt& receipt)
    {
        stream(ReceiptUpdate{std::make_shared<const OperationReceipt>(receipt), OperationProgress::of(receipt)});
    }
    void stream(const ReceiptUpdate& update)
    {
        for (auto& subscriber : subscribers)
            subscriber(update);
    }
    template <typename T>
    static void resolve(const std::shared_ptr<QPromise<T>>& promise, T value)
    {
        promise->addResult(std::move(value));
        promise->finish();
    }

    std::vector<PlanCall> plans;
    std::vector<FileOperationPlan> executed;
    std::vector<std::shared_ptr<QPromise<Result<OperationReceipt>>>> executions;
    std::vector<std::shared_ptr<QPromise<Result<std::vector<OperationReceipt>>>>> histories;
    std::vector<std::shared_ptr<QPromise<Result<OperationHistory>>>> damagedHistories;
    std::vector<QString> setAside;
    std::vector<QUuid> undone;
    std::vector<std::shared_ptr<QPromise<Result<OperationReceipt>>>> undos;
    std::vector<std::function<void(const ReceiptUpdate&)>> subscribers;
    int subscribeCalls = 0;
    std::vector<std::optional<QUuid>> cancelled;
    std::vector<std::shared_ptr<QPromise<std::optional<UnansweredItem>>>> unansweredQuestions;
    std::vector<std::shared_ptr<QPromise<bool>>> stops;
    std::vector<std::shared_ptr<QPromise<Result<std::optional<SystemOperationReceipt>>>>> activeMaintenances;
    std::vector<std::shared_ptr<QPromise<Result<std::vector<SystemOperationReceipt>>>>> externalHistoryCalls;
    std::vector<std::pair<QUuid, QString>> ended;
    bool activeOperation = false;
    std::vector<QString> begun;

private:
    template <typename T>
    static std::shared_ptr<QPromise<T>> started()
    {
        auto promise = std::make_shared<QPromise<T>>();
        promise->start();
        return promise;
    }
};

// Window models on the real store and engine (Trash in the sandboxed data folder), with a
// recording opener and a fake clipboard.
struct AppModelFixture : AppStateFixture {
    AppModelFixture();
    ~AppModelFixture() override;

    std::unique_ptr<AppModel> model(const std::optional<QUrl>& start, bool remembers = true);
    // Waits until the model's start-up reads (library, history) are done.
    void settle(AppModel& model);

    std::shared_ptr<FileOperationEngine> engine;
    std::shared_ptr<RecordingOpener> opener;
    std::shared_ptr<FakePasteboard> pasteboard;
    std::shared_ptr<FolderAppearanceStore> appearances;
    // The developer tools on fake applications, chooser and alerts.
    DeveloperToolsFakes developer;
};

} // namespace dozi::test
