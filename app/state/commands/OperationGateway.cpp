#include "state/commands/OperationGateway.h"

#include "engine/FileOperationEngine.h"
#include "engine/OperationReceiptStream.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <atomic>
#include <thread>

namespace dozi {

namespace {

// Reads one receipt stream on a thread of its own and posts each receipt to the main thread.
class StreamSubscription : public ReceiptSubscription {
public:
    StreamSubscription(std::unique_ptr<OperationReceiptStream> stream, QObject* subscriber,
                       std::function<void(const OperationReceipt&)> onReceipt)
        : stream_(std::move(stream)), stopped_(std::make_shared<std::atomic<bool>>(false))
    {
        auto target = std::make_shared<QPointer<QObject>>(subscriber);
        auto handler = std::make_shared<std::function<void(const OperationReceipt&)>>(std::move(onReceipt));
        reader_ = std::thread([stream = stream_.get(), stopped = stopped_, target, handler] {
            while (std::optional<OperationReceipt> receipt = stream->next()) {
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [stopped, target, handler, receipt = std::move(*receipt)] {
                        if (!stopped->load() && *target)
                            (*handler)(receipt);
                    },
                    Qt::QueuedConnection);
            }
        });
    }
    ~StreamSubscription() override { stop(); }

    void stop() override
    {
        if (stopped_->exchange(true))
            return;
        stream_->stop();
        if (reader_.joinable())
            reader_.join();
    }

private:
    std::unique_ptr<OperationReceiptStream> stream_;
    std::shared_ptr<std::atomic<bool>> stopped_;
    std::thread reader_;
};

} // namespace

// Tasks hold the engine by plain pointer: its destructor stops and waits for its own threads,
// so a task must never hold the last reference and end the engine on one of those threads.
EngineGateway::EngineGateway(std::shared_ptr<FileOperationEngine> engine) : engine_(std::move(engine)) {}

QFuture<Result<FileOperationPlan>> EngineGateway::plan(OperationKind kind, const QList<QUrl>& sources,
                                                       const std::optional<QUrl>& destination,
                                                       const std::optional<QString>& newName,
                                                       CollisionPolicy collision, const QStringList& tags)
{
    FileOperationEngine* engine = engine_.get();
    return engine_->run(
        [engine, kind, sources, destination, newName, collision, tags] {
            return engine->plan(kind, sources, destination, newName, collision, tags);
        });
}

QFuture<Result<OperationReceipt>> EngineGateway::execute(const FileOperationPlan& plan)
{
    FileOperationEngine* engine = engine_.get();
    return engine_->run([engine, plan] { return engine->execute(plan); });
}

QFuture<Result<OperationHistory>> EngineGateway::history()
{
    FileOperationEngine* engine = engine_.get();
    return engine_->run([engine] { return engine->readableHistory(); });
}

QFuture<Status> EngineGateway::setAsideDamagedReceipt(const QString& key)
{
    FileOperationEngine* engine = engine_.get();
    return engine_->run([engine, key] { return engine->setAsideDamagedReceipt(key); });
}

QFuture<Result<OperationReceipt>> EngineGateway::undo(const QUuid& id)
{
    FileOperationEngine* engine = engine_.get();
    return engine_->run([engine, id] { return engine->undo(id); });
}

std::unique_ptr<ReceiptSubscription> EngineGateway::subscribe(QObject* subscriber,
                                                              std::function<void(const OperationReceipt&)> onReceipt)
{
    return std::make_unique<StreamSubscription>(engine_->updates(), subscriber, std::move(onReceipt));
}

QFuture<Result<EngineActivity>> EngineGateway::activity()
{
    FileOperationEngine* engine = engine_.get();
    return engine_->run([engine]() -> Result<EngineActivity> {
        Result<bool> active = engine->activeOperation();
        if (!active.ok())
            return active.error();
        return *active ? EngineActivity::active : EngineActivity::idle;
    });
}

QFuture<void> EngineGateway::cancel(const std::optional<QUuid>& id)
{
    FileOperationEngine* engine = engine_.get();
    return engine_->run([engine, id] { engine->cancel(id); });
}

QFuture<std::optional<UnansweredItem>> EngineGateway::unansweredItem()
{
    FileOperationEngine* engine = engine_.get();
    return engine_->run([engine] { return engine->unansweredItem(); });
}

QFuture<bool> EngineGateway::stopAll()
{
    FileOperationEngine* engine = engine_.get();
    return engine_->run([engine] {
        // The stop waits its bound for the item, then asks its file systems for as long again.
        return engine->stopAllAndWait(2 * engine->stopWait() + std::chrono::seconds(1));
    });
}

QFuture<Result<std::optional<SystemOperationReceipt>>> EngineGateway::activeExternalMaintenance()
{
    FileOperationEngine* engine = engine_.get();
    return engine_->run([engine] { return engine->activeExternalMaintenance(); });
}

QFuture<Result<std::vector<SystemOperationReceipt>>> EngineGateway::externalHistory()
{
    FileOperationEngine* engine = engine_.get();
    return engine_->run([engine] { return engine->externalHistory(); });
}

QFuture<Status> EngineGateway::endExternalMaintenance(const QUuid& token, const QString& outcome)
{
    FileOperationEngine* engine = engine_.get();
    return engine_->run([engine, token, outcome] { return engine->endExternalMaintenance(token, outcome); });
}

QFuture<bool> EngineGateway::hasActiveOperation()
{
    FileOperationEngine* engine = engine_.get();
    return engine_->run([engine] { return engine->hasActiveOperation(); });
}

QFuture<Result<QUuid>> EngineGateway::beginExternalMaintenance(const QString& label, const CancellationFlag& caller)
{
    FileOperationEngine* engine = engine_.get();
    return engine_->run([engine, label, caller] { return engine->beginExternalMaintenance(label, caller); });
}

} // namespace dozi
