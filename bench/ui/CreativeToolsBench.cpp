// The Creative Tools' heavy frames: a comparison of two 100,000-entry checkpoints in which
// every path changed (records may hold far more than the tool's 5,000-entry captures) shown
// and scrolled, and an Asset Lens result of 60 inspections with two 640-pixel previews shown
// and its checkbox changed. Only rows near view are made, so each stays within a frame.
#include "creative/CheckpointChange.h"
#include "state/tools/AssetLensState.h"
#include "state/tools/FolderCheckpointsState.h"
#include "ui/creative/AssetLensView.h"
#include "ui/creative/FolderCheckpointsView.h"
#include "ui/kit/LazyRowList.h"

#include <QBuffer>
#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QImageWriter>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <algorithm>

using namespace dozi;

namespace {

CheckpointComparison everyPathChanged(int count)
{
    CheckpointComparison comparison;
    comparison.changes.reserve(size_t(count) * 2);
    for (int i = 0; i < count; ++i) {
        const QString number = QString::number(i).rightJustified(6, QLatin1Char('0'));
        comparison.changes.push_back({QStringLiteral("shots/new/frame-") + number + QStringLiteral(".exr"),
                                      CheckpointChangeKind::added, CheckpointChange::addedText()});
        comparison.changes.push_back({QStringLiteral("shots/old/frame-") + number + QStringLiteral(".exr"),
                                      CheckpointChangeKind::removed, CheckpointChange::removedText()});
    }
    return comparison;
}

FolderCheckpointsState::Calls readyCalls(const CheckpointComparison& comparison)
{
    FolderCheckpoint checkpoint;
    checkpoint.id = QUuid::createUuid();
    checkpoint.name = QStringLiteral("Before handoff");
    FolderCheckpointsState::Calls calls;
    calls.list = [checkpoint](const QUrl&) {
        return QtFuture::makeReadyFuture(Result<std::vector<FolderCheckpoint>>(std::vector<FolderCheckpoint>{checkpoint}));
    };
    calls.compare = [comparison](const FolderCheckpoint&, const CancellationFlag&) {
        return QtFuture::makeReadyFuture(Result<CheckpointComparison>(comparison));
    };
    return calls;
}

void settle(const std::function<bool()>& done)
{
    while (!done())
        QCoreApplication::processEvents();
}

// From the comparison's arrival to the panel drawn.
void checkpointComparisonShown(benchmark::State& state)
{
    const CheckpointComparison comparison = everyPathChanged(int(state.range(0)));
    auto* model = new FolderCheckpointsState(nullptr, readyCalls(comparison));
    FolderCheckpointsView view(model);
    view.resize(900, 674);
    view.show();
    settle([&] { return model->selectedID().has_value(); });
    const QUuid id = *model->selectedID();
    for (auto _ : state) {
        state.PauseTiming();
        model->setSelectedID(std::nullopt);
        model->setSelectedID(id);
        model->compare();
        state.ResumeTiming();
        settle([&] { return model->comparison().has_value(); });
        benchmark::DoNotOptimize(view.grab());
    }
}
BENCHMARK(checkpointComparisonShown)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(10);

// One scroll step of the change list, drawn; p99 over the iterations as a counter.
void checkpointComparisonScroll(benchmark::State& state)
{
    const CheckpointComparison comparison = everyPathChanged(100000);
    auto* model = new FolderCheckpointsState(nullptr, readyCalls(comparison));
    FolderCheckpointsView view(model);
    view.resize(900, 674);
    view.show();
    settle([&] { return model->selectedID().has_value(); });
    model->compare();
    settle([&] { return model->comparison().has_value(); });
    QScrollBar* bar = view.changeList()->verticalScrollBar();
    std::vector<double> steps;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        bar->setValue(bar->value() + bar->pageStep() / 3 >= bar->maximum() ? 0 : bar->value() + bar->pageStep() / 3);
        benchmark::DoNotOptimize(view.changeList()->viewport()->grab());
        steps.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(steps.begin(), steps.end());
    state.counters["p99_ms"] = steps.empty() ? 0 : steps[std::min(steps.size() - 1, steps.size() * 99 / 100)];
}
BENCHMARK(checkpointComparisonScroll)->Iterations(300)->Unit(benchmark::kMillisecond);

QByteArray preview640()
{
    QImage image(640, 480, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgba(x % 256, y % 256, 128, 255));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.write(image);
    return buffer.data();
}

AssetLensResult sixtyInspections()
{
    const QByteArray png = preview640();
    AssetLensResult result;
    for (int i = 0; i < 60; ++i) {
        AssetInspection asset;
        asset.url = QUrl::fromLocalFile(QStringLiteral("/home/user/Exports/icon-%1@%2x.png").arg(i / 3).arg(i % 3 + 1));
        asset.pixelWidth = 64 * (i % 3 + 1);
        asset.pixelHeight = 64 * (i % 3 + 1);
        asset.densityScale = i % 3 + 1;
        asset.densityFamily = QStringLiteral("icon-%1").arg(i / 3);
        asset.hasAlpha = true;
        asset.fileBytes = 2048;
        asset.thumbnailPNG = png;
        result.assets.push_back(asset);
    }
    return result;
}

void assetLensResultShown(benchmark::State& state)
{
    const AssetLensResult result = sixtyInspections();
    auto* model = new AssetLensState(nullptr, [result](const std::vector<QUrl>&, const CancellationFlag&) {
        return QtFuture::makeReadyFuture(Result<AssetLensResult>(result));
    });
    AssetLensView view(model);
    view.resize(900, 674);
    view.show();
    for (auto _ : state) {
        model->inspect({});
        settle([&] { return !model->working(); });
        benchmark::DoNotOptimize(view.grab());
    }
}
BENCHMARK(assetLensResultShown)->Iterations(20)->Unit(benchmark::kMillisecond);

void assetLensCheckboxChange(benchmark::State& state)
{
    const AssetLensResult result = sixtyInspections();
    auto* model = new AssetLensState(nullptr, [result](const std::vector<QUrl>&, const CancellationFlag&) {
        return QtFuture::makeReadyFuture(Result<AssetLensResult>(result));
    });
    AssetLensView view(model);
    view.resize(900, 674);
    view.show();
    model->inspect({});
    settle([&] { return !model->working(); });
    QCheckBox* box = view.checkbox(result.assets[1].id());
    for (auto _ : state) {
        box->click();
        benchmark::DoNotOptimize(view.grab());
    }
}
BENCHMARK(assetLensCheckboxChange)->Iterations(40)->Unit(benchmark::kMillisecond);

} // namespace
