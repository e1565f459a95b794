// The review sheet's first frame for a plan of 10,000 items, and one row's update on a long
// lazy list: only the rows in view are made, so both stay within a frame or two.
#include "ui/sheets/LazyRowList.h"
#include "ui/sheets/OperationReviewView.h"

#include <QLabel>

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
BENCHMARK(reviewFirstFrame)->Arg(10000)->Unit(benchmark::kMillisecond);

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

} // namespace
