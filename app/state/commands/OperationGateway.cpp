#include "state/commands/OperationGateway.h"

#include "engine/FileOperationEngine.h"
#include "engine/OperationReceiptStream.h"
#include "engine/ReceiptChannel.h"
#include "state/services/ReleaseInBackground.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <atomic>

namespace dozi {

namespace {

// Takes one receipt stream on the main thread. The engine says when a receipt arrives; one
// call to the main thread is then on its way at most, and takes what the stream holds, so a
// main thread that falls behind finds at most the stream's newest receipts waiting, never a
// queue of every write. Calls come at most every 40 ms: a long operation writes its receipt
// after every item, hundreds of times a second, and each write the window takes updates its
// status line, Activity and commands; of several progress writes of one run taken together only
// the newest is handed on.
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

        // On the main thread: what is there now, at most one stream's worth.
        void take(const std::shared_ptr<Reader>& self)
        {
            if (stopped.load() || !target)
                return;
            if (lastTake.isValid() && !lastTake.hasExpired(paceMs)) {
                // `called` stays set meanwhile: the engine posts nothing more until then.
                QTimer::singleShot(int(paceMs - lastTake.elapsed()), QCoreApplication::instance(),
                                   [self] { self->take(self); });
                return;
            }
            called.store(false);
            lastTake.start();
            bool more = false;
            std::vector<ReceiptUpdate> taken = drain(more);
            for (ReceiptUpdate& update : taken) {
                if (!stopped.load() && target)
                    handler(update);
                // The last copy of a long operation's receipt frees every item it alone held.
                releaseInBackground(std::move(update.receipt));
            }
            if (more)
                arrived(self); // a full stream's worth was read: more may have come meanwhile
        }

        // What the stream holds, a run's progress write replaced by a later one of the same
        // status; a change of status (a run starting, ending) is always handed on.
        std::vector<ReceiptUpdate> drain(bool& more)
        {
            std::vector<ReceiptUpdate> taken;
            more = true;
            for (size_t read = 0; read < ReceiptChannel::capacity; ++read) {
                std::optional<ReceiptUpdate> update = stream->nextUpdate(std::chrono::milliseconds(0));
                if (!update) {
                    more = false;
                    break;
                }
                const auto same = std::find_if(taken.rbegin(), taken.rend(), [&](const ReceiptUpdate& held) {
                    return held.receipt->id == update->receipt->id;
                });
                const OperationStatus status = update->receipt->status;
                const bool progress = status == OperationStatus::queued || status == OperationStatus::running;
                if (same != taken.rend() && progress && same->receipt->status == status) {
                    releaseInBackground(std::move(same->receipt));
                    *same = std::move(*update);
                } else {
                    taken.push_back(std::move(*update));
                }
            }
            return taken;
        }

        static constexpr qint64 paceMs = 40;
        std::unique_ptr<OperationReceiptStream> stream;
        QPointer<QObject> target;
        std::function<void(const ReceiptUpdate&)> handler;
        std::atomic<bool> stopped{false};
        std::atomic<bool> called{false};
        QElapsedTimer lastTake; // main thread only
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
