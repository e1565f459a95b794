// The review sheet's first frame for a plan of 10,000 items, one row's update on a long lazy
// list, and the activity sheet over 1,000 receipts of 20 items: opening it and one streamed
// receipt while it is open. Only the rows in view are made, so each stays within a frame or two.
#include "state/services/AppContext.h"
#include "state/window/AppModel.h"
#include "state/commands/OperationGateway.h"
#include "storage/SQLiteStore.h"
#include "ui/sheets/ActivitySheet.h"
#include "ui/kit/LazyRowList.h"
#include "ui/sheets/OperationReviewView.h"

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>


using namespace dozi;

namespace {

FileOperationPlan bigPlan(int count)
{
    FileOperationPlan plan;
    plan.id = QUuid::createUuid();
    plan.kind = OperationKind::copy;
    for (int i = 0; i < count; ++i) {
        FileOperationItem item;
        item.id = QUuid::createUuid();
        item.source = QUrl::fromLocalFile(QStringLiteral("/home/user/Projects/report %1.pdf").arg(i));
        item.destination = QUrl::fromLocalFile(QStringLiteral("/home/user/Archive/report %1.pdf").arg(i));
        plan.items.push_back(item);
    }
    return plan;
}

void reviewFirstFrame(benchmark::State& state)
{
    const FileOperationPlan plan = bigPlan(int(state.range(0)));
    for (auto _ : state) {
        // No window model: the sheet reads only the plan for its first frame.
        OperationReviewView view(nullptr, plan);
        view.resize(680, 700);
        view.show();
        benchmark::DoNotOptimize(view.grab());
    }
}
BENCHMARK(reviewFirstFrame)->Arg(10000)->Arg(200000)->Unit(benchmark::kMillisecond);

void lazyListUpdate(benchmark::State& state)
{
    const int count = int(state.range(0));
    int revision = 0;
    LazyRowList list;
    list.setSource(LazyRowList::Source{
        [count] { return count; },
        [](int index) { return QString::number(index); },
        [](int, int) { return 120; },
        [&revision](int index, QWidget* parent) {
            return new QLabel(QStringLiteral("Receipt %1 · %2").arg(index).arg(revision), parent);
        },
        [&revision](int index, QWidget* row) {
            static_cast<QLabel*>(row)->setText(QStringLiteral("Receipt %1 · %2").arg(index).arg(revision));
        },
        {},
    });
    list.resize(684, 440);
    list.show();
    for (auto _ : state) {
        ++revision;
        list.reload();
        benchmark::DoNotOptimize(list.grab());
    }
}
BENCHMARK(lazyListUpdate)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// A gateway whose history is a fixed list of receipts and whose stream the bench drives; the
// engine plays no part in drawing the sheet.
class HistoryGateway : public OperationGateway {
public:
    explicit HistoryGateway(std::vector<OperationReceipt> receipts) : receipts_(std::move(receipts)) {}

    QFuture<Result<FileOperationPlan>> plan(OperationKind, const QList<QUrl>&, const std::optional<QUrl>&,
                                            const std::optional<QString>&, CollisionPolicy, const QStringList&) override
    {
        return {};
    }
    QFuture<Result<OperationReceipt>> execute(FileOperationPlan) override { return {}; }
    QFuture<Result<OperationHistory>> history() override
    {
        return QtFuture::makeReadyFuture(Result<OperationHistory>(OperationHistory(receipts_)));
    }
    QFuture<Result<OperationReceipt>> undo(const QUuid&) override { return {}; }
    QFuture<Status> setAsideDamagedReceipt(const QString&) override { return QtFuture::makeReadyFuture(Status()); }
    std::unique_ptr<ReceiptSubscription> subscribe(QObject*, std::function<void(const ReceiptUpdate&)> onReceipt) override
    {
        stream = std::move(onReceipt);
        struct Nothing : ReceiptSubscription {
            void stop() override {}
        };
        return std::make_unique<Nothing>();
    }
    QFuture<Result<EngineActivity>> activity() override
    {
        return QtFuture::makeReadyFuture(Result<EngineActivity>(EngineActivity::idle));
    }
    QFuture<void> cancel(const std::optional<QUuid>&) override { return QtFuture::makeReadyFuture(); }
    QFuture<std::optional<UnansweredItem>> unansweredItem() override
    {
        return QtFuture::makeReadyFuture(std::optional<UnansweredItem>());
    }
    QFuture<bool> stopAll() override { return QtFuture::makeReadyFuture(true); }
    QFuture<Result<std::optional<SystemOperationReceipt>>> activeExternalMaintenance() override
    {
        return QtFuture::makeReadyFuture(Result<std::optional<SystemOperationReceipt>>(std::nullopt));
    }
    QFuture<Result<std::vector<SystemOperationReceipt>>> externalHistory() override
    {
        return QtFuture::makeReadyFuture(Result<std::vector<SystemOperationReceipt>>(std::vector<SystemOperationReceipt>{}));
    }
    QFuture<Status> endExternalMaintenance(const QUuid&, const QString&) override
    {
        return QtFuture::makeReadyFuture(Status());
    }
    QFuture<bool> hasActiveOperation() override { return QtFuture::makeReadyFuture(false); }
    QFuture<Result<QUuid>> beginExternalMaintenance(const QString&, const CancellationFlag&) override
    {
        return QtFuture::makeReadyFuture(Result<QUuid>(Error::busy()));
    }

    std::function<void(const ReceiptUpdate&)> stream;

private:
    std::vector<OperationReceipt> receipts_;
};

OperationReceipt receiptWithItems(int index, int itemCount)
{
    OperationReceipt receipt;
    receipt.id = QUuid::createUuid();
    receipt.kind = index % 3 == 0 ? OperationKind::move : OperationKind::copy;
    receipt.status = OperationStatus::completed;
    receipt.startedAt = Date::fromUnixSeconds(1.8e9 - index * 60.0);
    for (int i = 0; i < itemCount; ++i) {
        OperationItemResult item;
        item.id = QUuid::createUuid();
        item.source = QUrl::fromLocalFile(QStringLiteral("/home/user/Projects/run %1/report %2.pdf").arg(index).arg(i));
        item.destination = QUrl::fromLocalFile(QStringLiteral("/home/user/Archive/run %1/report %2.pdf").arg(index).arg(i));
        item.status = OperationItemStatus::succeeded;
        receipt.items.push_back(item);
    }
    return receipt;
}

struct ActivityScene {
    QTemporaryDir data{QDir::currentPath() + QStringLiteral("/uibench-XXXXXX")};
    std::shared_ptr<HistoryGateway> gateway;
    std::unique_ptr<AppModel> app;

    explicit ActivityScene(int receiptCount)
    {
        std::vector<OperationReceipt> receipts;
        for (int i = 0; i < receiptCount; ++i)
            receipts.push_back(receiptWithItems(i, 20));
        gateway = std::make_shared<HistoryGateway>(std::move(receipts));
        auto store = std::shared_ptr<SQLiteStore>(
            SQLiteStore::open(QUrl::fromLocalFile(data.filePath(QStringLiteral("store.sqlite")))).value().release());
        auto context = AppContext::makeDefault(store);
        context->gateway = gateway;
        QDir(data.path()).mkdir(QStringLiteral("files"));
        app = std::make_unique<AppModel>(context, QUrl::fromLocalFile(data.filePath(QStringLiteral("files"))), false);
        while (app->receipts().size() < size_t(receiptCount))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
};

void activityOpen(benchmark::State& state)
{
    ActivityScene scene(int(state.range(0)));
    for (auto _ : state) {
        ActivitySheet sheet(scene.app.get(), nullptr);
        sheet.resize(740, 600);
        sheet.show();
        benchmark::DoNotOptimize(sheet.grab());
    }
}
BENCHMARK(activityOpen)->Arg(1000)->Unit(benchmark::kMillisecond);

void activityStreamedUpdate(benchmark::State& state)
{
    ActivityScene scene(int(state.range(0)));
    ActivitySheet sheet(scene.app.get(), nullptr);
    sheet.resize(740, 600);
    sheet.show();
    QCoreApplication::processEvents();
    // The newest receipt, running: its next item finishes at each step.
    OperationReceipt running = scene.app->receipts().front();
    running.status = OperationStatus::running;
    for (OperationItemResult& item : running.items)
        item.status = OperationItemStatus::pending;
    size_t done = 0;
    for (auto _ : state) {
        running.items[done % running.items.size()].status = OperationItemStatus::succeeded;
        if (++done % running.items.size() == 0)
            for (OperationItemResult& item : running.items)
                item.status = OperationItemStatus::pending;
        scene.gateway->stream(
            ReceiptUpdate{std::make_shared<const OperationReceipt>(running), OperationProgress::of(running)});
        benchmark::DoNotOptimize(sheet.grab());
    }
}
BENCHMARK(activityStreamedUpdate)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace
