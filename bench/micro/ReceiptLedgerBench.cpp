// One streamed running receipt of 10 items merged into histories of 100, 10,000 and 100,000
// receipts, the status line rebuilt and isOperating recomputed, as a window does per receipt.
#include "state/commands/ReceiptLedger.h"
#include "state/window/StatusLine.h"

#include <benchmark/benchmark.h>

namespace {

dozi::OperationReceipt makeReceipt(dozi::OperationStatus status, double started, int items)
{
    dozi::OperationReceipt receipt;
    receipt.id = QUuid::createUuid();
    receipt.kind = dozi::OperationKind::copy;
    receipt.status = status;
    receipt.startedAt = dozi::Date{started};
    for (int i = 0; i < items; ++i) {
        dozi::OperationItemResult item;
        item.id = QUuid::createUuid();
        item.status = i < 4 ? dozi::OperationItemStatus::succeeded : dozi::OperationItemStatus::pending;
        receipt.items.push_back(item);
    }
    return receipt;
}

void streamedReceipt(benchmark::State& state)
{
    dozi::ReceiptLedger ledger;
    std::vector<dozi::OperationReceipt> history;
    for (int64_t i = 0; i < state.range(0); ++i)
        history.push_back(makeReceipt(dozi::OperationStatus::completed, double(i), 2));
    ledger.applyHistory(0, history);
    const auto running = std::make_shared<const dozi::OperationReceipt>(
        makeReceipt(dozi::OperationStatus::running, 1e9, 10));
    const dozi::ReceiptUpdate update{running, dozi::OperationProgress::of(*running)};
    QString status;
    bool operating = false;
    for (auto _ : state) {
        ledger.mergeStreamed(update);
        const dozi::OperationReceipt* active = ledger.activeReceipt();
        operating = active != nullptr;
        if (active)
            status = dozi::StatusLine::activeText(*active, ledger.progress(*active));
        benchmark::DoNotOptimize(status.data());
        benchmark::DoNotOptimize(operating);
    }
}

} // namespace

BENCHMARK(streamedReceipt)->Name("StreamedReceipt")->Arg(100)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
