#pragma once

#include "common/CancellationFlag.h"
#include "common/Result.h"
#include "engine/OperationHistory.h"
#include "engine/ReceiptUpdate.h"
#include "engine/UnansweredItem.h"
#include "operations/FileOperationPlan.h"
#include "operations/OperationEnums.h"
#include "operations/OperationReceipt.h"
#include "operations/SystemOperationReceipt.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace dozi {

class FileOperationEngine;

enum class EngineActivity { idle, active };

// A live subscription to the engine's receipt writes; stopping it (or destroying it) ends
// the stream and its reading thread. Nothing is delivered after stop() returns.
class ReceiptSubscription {
public:
    virtual ~ReceiptSubscription() = default;
    virtual void stop() = 0;
};

// What the window models ask of the one operation engine. Every call returns at once; the
// futures finish on the engine's own threads and callers take the results on the main
// thread (whenFinished).
class OperationGateway {
public:
    virtual ~OperationGateway() = default;

    virtual QFuture<Result<FileOperationPlan>> plan(OperationKind kind, const QList<QUrl>& sources,
                                                    const std::optional<QUrl>& destination,
                                                    const std::optional<QString>& newName, CollisionPolicy collision,
                                                    const QStringList& tags) = 0;
    // Taken by value: a plan of many items is moved to the engine, never copied on the caller's thread.
    virtual QFuture<Result<OperationReceipt>> execute(FileOperationPlan plan) = 0;
    // Every readable receipt, newest first, and the records that cannot be read.
    virtual QFuture<Result<OperationHistory>> history() = 0;
    virtual QFuture<Result<OperationReceipt>> undo(const QUuid& id) = 0;
    // Sets a receipt record that cannot be read aside, its bytes kept (nothing when it reads).
    virtual QFuture<Status> setAsideDamagedReceipt(const QString& key) = 0;
    // Subscribed when this returns: the receipt writes saved from then on reach `onReceipt` on
    // the main thread while `subscriber` exists, in order; one that falls behind by more than
    // the stream keeps loses the oldest, never holding more than that.
    virtual std::unique_ptr<ReceiptSubscription> subscribe(QObject* subscriber,
                                                           std::function<void(const ReceiptUpdate&)> onReceipt) = 0;
    // Active, idle, or the error of the engine's recovery check of maintenance hand-offs.
    virtual QFuture<Result<EngineActivity>> activity() = 0;
    // Asks the operation with this id, or the one holding the turn when absent, to stop.
    virtual QFuture<void> cancel(const std::optional<QUuid>& id) = 0;
    // The running operation's item while a file system it lies on does not answer (asked for a
    // few seconds at most); nothing otherwise.
    virtual QFuture<std::optional<UnansweredItem>> unansweredItem() = 0;
    // Stops every operation, queued or running; finishes once none is left (true), or once a
    // stop that leaves an item on a mount that does not answer would have ended it (false).
    virtual QFuture<bool> stopAll() = 0;
    // The system hand-offs: the lease the engine holds, every recorded one, and the end of one.
    virtual QFuture<Result<std::optional<SystemOperationReceipt>>> activeExternalMaintenance() = 0;
    virtual QFuture<Result<std::vector<SystemOperationReceipt>>> externalHistory() = 0;
    virtual QFuture<Status> endExternalMaintenance(const QUuid& token, const QString& outcome) = 0;
    // Whether an operation holds the turn or waits for it, and the start of a hand-off lease
    // (refused as busy then); `caller` is looked at until the lease is recorded.
    virtual QFuture<bool> hasActiveOperation() = 0;
    virtual QFuture<Result<QUuid>> beginExternalMaintenance(const QString& label, const CancellationFlag& caller) = 0;
};

// The gateway over the process's engine: every call runs on the engine's own threads, never
// a pool of listings or searches, so operations waiting for their turn cannot starve them.
class EngineGateway : public OperationGateway {
public:
    explicit EngineGateway(std::shared_ptr<FileOperationEngine> engine);

    QFuture<Result<FileOperationPlan>> plan(OperationKind kind, const QList<QUrl>& sources,
                                            const std::optional<QUrl>& destination,
                                            const std::optional<QString>& newName, CollisionPolicy collision,
                                            const QStringList& tags) override;
    QFuture<Result<OperationReceipt>> execute(FileOperationPlan plan) override;
    QFuture<Result<OperationHistory>> history() override;
    QFuture<Result<OperationReceipt>> undo(const QUuid& id) override;
    QFuture<Status> setAsideDamagedReceipt(const QString& key) override;
    std::unique_ptr<ReceiptSubscription> subscribe(QObject* subscriber,
                                                   std::function<void(const ReceiptUpdate&)> onReceipt) override;
    QFuture<Result<EngineActivity>> activity() override;
    QFuture<void> cancel(const std::optional<QUuid>& id) override;
    QFuture<std::optional<UnansweredItem>> unansweredItem() override;
    QFuture<bool> stopAll() override;
    QFuture<Result<std::optional<SystemOperationReceipt>>> activeExternalMaintenance() override;
    QFuture<Result<std::vector<SystemOperationReceipt>>> externalHistory() override;
    QFuture<Status> endExternalMaintenance(const QUuid& token, const QString& outcome) override;
    QFuture<bool> hasActiveOperation() override;
    QFuture<Result<QUuid>> beginExternalMaintenance(const QString& label, const CancellationFlag& caller) override;

    const std::shared_ptr<FileOperationEngine>& engine() const { return engine_; }

private:
    std::shared_ptr<FileOperationEngine> engine_;
};

} // namespace dozi
