#include "state/commands/OperationGateway.h"

#include "engine/FileOperationEngine.h"
#include "engine/OperationReceiptStream.h"
#include "engine/ReceiptChannel.h"
#include "state/services/ReleaseInBackground.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QPointer>

#include <atomic>

namespace dozi {

namespace {

// Takes one receipt stream on the main thread. The engine says when a receipt arrives; one
// call to the main thread is then on its way at most, and takes what the stream holds, so a
// main thread that falls behind finds at most the stream's newest receipts waiting, never a
// queue of every write.
class StreamSubscription : public ReceiptSubscription {
public:
    StreamSubscription(std::unique_ptr<OperationReceiptStream> stream, QObject* subscriber,
                       std::function<void(const ReceiptUpdate&)> onReceipt)
        : reader_(std::make_shared<Reader>(std::move(stream), subscriber, std::move(onReceipt)))
    {
        reader_->stream->notifyOnArrival([reader = std::weak_ptr<Reader>(reader_)] {
            if (std::shared_ptr<Reader> alive = reader.lock())
                alive->arrived(alive);
        });
    }
    ~StreamSubscription() override { stop(); }

    void stop() override
    {
        if (reader_->stopped.exchange(true))
            return;
        reader_->stream->stop();
    }

private:
    struct Reader {
        Reader(std::unique_ptr<OperationReceiptStream> stream, QObject* subscriber,
               std::function<void(const ReceiptUpdate&)> onReceipt)
            : stream(std::move(stream)), target(subscriber), handler(std::move(onReceipt))
        {
        }

        // On the engine's writing thread.
        void arrived(const std::shared_ptr<Reader>& self)
        {
            if (stopped.load() || called.exchange(true))
                return;
            QMetaObject::invokeMethod(QCoreApplication::instance(), [self] { self->take(self); }, Qt::QueuedConnection);
        }

        // On the main thread: what is there now, at most one stream's worth or a few
        // milliseconds' work before the event loop turns again (and the window answers).
        void take(const std::shared_ptr<Reader>& self)
        {
            called.store(false);
            QElapsedTimer spent;
            spent.start();
            for (size_t taken = 0; taken < ReceiptChannel::capacity && !spent.hasExpired(takeBudgetMs); ++taken) {
                if (stopped.load() || !target)
                    return;
                std::optional<ReceiptUpdate> update = stream->nextUpdate(std::chrono::milliseconds(0));
                if (!update)
                    return;
                handler(*update);
                // The last copy of a long operation's receipt frees every item it alone held.
                releaseInBackground(std::move(update->receipt));
            }
            arrived(self); // more came meanwhile
        }

        static constexpr qint64 takeBudgetMs = 10;
        std::unique_ptr<OperationReceiptStream> stream;
        QPointer<QObject> target;
        std::function<void(const ReceiptUpdate&)> handler;
        std::atomic<bool> stopped{false};
        std::atomic<bool> called{false};
    };

    std::shared_ptr<Reader> reader_;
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
        [engine, kind, sources, destination, newName, collision, tags]() mutable {
            // Handed over: the planner lets a long list go once it has packed it.
            return engine->plan(kind, std::move(sources), destination, newName, collision, tags);
        });
}

QFuture<Result<OperationReceipt>> EngineGateway::execute(FileOperationPlan plan)
{
    FileOperationEngine* engine = engine_.get();
    auto held = std::make_shared<const FileOperationPlan>(std::move(plan));
    return engine_->run([engine, held] { return engine->execute(*held); });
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
                                                              std::function<void(const ReceiptUpdate&)> onReceipt)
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
