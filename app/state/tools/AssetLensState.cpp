#include "state/tools/AssetLensState.h"

#include "common/ByteCount.h"
#include "common/CountText.h"
#include "common/FileUrl.h"
#include "common/ScalarOrder.h"
#include "creative/AssetLensService.h"
#include "state/services/AppContext.h"
#include "state/window/AppModel.h"
#include "state/services/MainThread.h"

#include <QFileInfo>

#include <map>

namespace dozi {

namespace {

QString folderOf(const QUrl& url) { return urlPath(url.adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash)); }

} // namespace

AssetLensState::Inspect AssetLensState::onWorker()
{
    return [](const std::vector<QUrl>& urls, const CancellationFlag& cancellation) {
        return runInPool([urls, cancellation] {
            // Stateless: a fresh service is as good as a kept one.
            return AssetLensService().inspect(urls, limit, readBudget, cancellation);
        });
    };
}

AssetLensState::AssetLensState(AppModel* app, QObject* parent) : AssetLensState(app, onWorker(), parent) {}

AssetLensState::AssetLensState(AppModel* app, Inspect inspect, QObject* parent)
    : QObject(parent), app_(app), inspect_(std::move(inspect))
{
    // "Inspect Selection" follows the window's selection.
    if (app)
        connect(app, &AppModel::changed, this, &AssetLensState::changed);
}

AssetLensState::~AssetLensState() { cancelTask(); }

std::vector<AssetInspection> AssetLensState::comparison() const
{
    std::vector<AssetInspection> picked;
    if (!result_)
        return picked;
    for (const AssetInspection& asset : result_->assets)
        if (selected_.contains(asset.id()))
            picked.push_back(asset);
    return picked;
}

void AssetLensState::setChecked(const QString& id, bool checked)
{
    if (checked == isChecked(id) || (checked && !canCheck(id)))
        return;
    if (checked)
        selected_.append(id);
    else
        selected_.removeAll(id);
    Q_EMIT selectionChanged();
    Q_EMIT changed();
}

std::vector<QUrl> AssetLensState::selectedImages() const
{
    std::vector<QUrl> urls;
    if (!app_)
        return urls;
    for (const FileEntry& entry : app_->selectedEntries())
        if (entry.kind == FileKind::image)
            urls.push_back(entry.url());
    return urls;
}

void AssetLensState::cancelTask()
{
    if (task_)
        task_->cancel();
}

void AssetLensState::inspect(const std::vector<QUrl>& urls)
{
    cancelTask();
    working_ = true;
    error_.reset();
    selected_.clear();
    Q_EMIT selectionChanged();
    Q_EMIT changed();
    const TaskHandle task;
    task_ = task;
    whenFinished(inspect_(urls, task.flag()), this, [this, task](Result<AssetLensResult> answer) {
        if (task.isCancelled())
            return;
        if (answer.ok()) {
            result_ = std::move(answer).value();
            selected_.clear();
            for (size_t i = 0; i < result_->assets.size() && i < 2; ++i)
                selected_.append(result_->assets[i].id());
            Q_EMIT resultChanged();
            Q_EMIT selectionChanged();
        } else {
            error_ = answer.error().text();
        }
        if (!task.isCancelled())
            working_ = false;
        Q_EMIT changed();
    });
}

void AssetLensState::inspectSelection()
{
    if (working_)
        return;
    const std::vector<QUrl> urls = selectedImages();
    if (!urls.empty())
        inspect(urls);
}

void AssetLensState::choose(const QStringList& imageTypes)
{
    if (!canChoose() || !app_ || !app_->context() || !app_->context()->filePanels)
        return;
    FilePanels::OpenFiles request;
    request.title = QStringLiteral("Inspect Image Exports");
    request.mimeTypes = imageTypes;
    request.multiple = true;
    QPointer<AssetLensState> self(this);
    app_->context()->filePanels->openFiles(request, [self](QList<QUrl> files) {
        if (self && !files.isEmpty())
            self->inspect(std::vector<QUrl>(files.begin(), files.end()));
    });
}

void AssetLensState::stop()
{
    cancelTask();
    if (!working_)
        return;
    working_ = false;
    Q_EMIT changed();
}

void AssetLensState::done()
{
    cancelTask();
    if (app_)
        app_->setSheet(std::nullopt);
}

void AssetLensState::disappear() { cancelTask(); }

QString AssetLensState::comparisonSummary(const AssetInspection& a, const AssetInspection& b)
{
    const QString size = a.pixelWidth == b.pixelWidth && a.pixelHeight == b.pixelHeight
                             ? QStringLiteral("Same stored dimensions")
                             : QStringLiteral("Different stored dimensions");
    QString profile;
    if (!a.profileName || !b.profileName)
        profile = QStringLiteral("One or both profiles are not reported");
    else if (*a.profileName == *b.profileName)
        profile = QStringLiteral("Same reported color profile");
    else
        profile = QStringLiteral("Different reported color profiles");
    QString alpha;
    if (!a.hasAlpha || !b.hasAlpha)
        alpha = QStringLiteral("Alpha is not fully reported");
    else if (*a.hasAlpha == *b.hasAlpha)
        alpha = QStringLiteral("Same alpha-channel status");
    else
        alpha = QStringLiteral("Different alpha-channel status");
    return size + QStringLiteral(" · ") + profile + QStringLiteral(" · ") + alpha;
}

std::vector<AssetLensState::DensityLine> AssetLensState::densitySummary(const std::vector<AssetInspection>& assets)
{
    // Groups keep the result's order; the map only finds a group by its key.
    std::vector<std::vector<const AssetInspection*>> groups;
    std::map<QString, size_t> byKey;
    for (const AssetInspection& asset : assets) {
        const QString key = folderOf(asset.url) + QLatin1Char('/') + asset.densityFamily;
        const auto [found, added] = byKey.emplace(key, groups.size());
        if (added)
            groups.emplace_back();
        groups[found->second].push_back(&asset);
    }
    std::vector<std::vector<const AssetInspection*>> kept;
    for (auto& group : groups) {
        if (group.size() < 2)
            continue;
        bool severalScales = false;
        for (const AssetInspection* member : group)
            severalScales = severalScales || member->densityScale != group.front()->densityScale;
        if (severalScales)
            kept.push_back(std::move(group));
    }
    ScalarOrder::sort(kept, [](const std::vector<const AssetInspection*>& group) { return urlPath(group.front()->url); });
    std::vector<DensityLine> lines;
    for (const auto& group : kept) {
        const AssetInspection& first = *group.front();
        bool agrees = true;
        for (const AssetInspection* member : group)
            agrees = agrees && member->logicalWidth() == first.logicalWidth()
                     && member->logicalHeight() == first.logicalHeight();
        lines.push_back({agrees, first.densityFamily
                                     + (agrees ? QStringLiteral(": density dimensions agree · scale inferred from filenames")
                                               : QStringLiteral(": density dimensions differ · scale inferred from filenames"))});
    }
    return lines;
}

QString AssetLensState::number(double value, const QLocale& locale)
{
    QString text = locale.toString(value, 'f', 2);
    const QString point = locale.decimalPoint();
    const qsizetype at = text.lastIndexOf(point);
    if (at < 0)
        return text;
    qsizetype end = text.size();
    while (end > at + point.size() && text.at(end - 1) == locale.zeroDigit().front())
        --end;
    if (end == at + point.size())
        end = at;
    return text.left(end);
}

QString AssetLensState::colorDepth(const AssetInspection& asset)
{
    QStringList parts;
    if (asset.colorModel)
        parts.append(*asset.colorModel);
    if (asset.bitDepth)
        parts.append(QString::number(*asset.bitDepth) + QStringLiteral("-bit"));
    return parts.isEmpty() ? notReported() : parts.join(QStringLiteral(" · "));
}

std::vector<AssetLensState::MetadataRow> AssetLensState::metadata(const AssetInspection& asset, const QLocale& locale)
{
    const auto orNotReported = [](const QString& value) { return value.isEmpty() ? notReported() : value; };
    const QString alpha = !asset.hasAlpha ? notReported() : *asset.hasAlpha ? QStringLiteral("Present") : QStringLiteral("Absent");
    return {
        {QStringLiteral("Stored pixels"),
         QString::number(asset.pixelWidth) + QStringLiteral(" × ") + QString::number(asset.pixelHeight)},
        {QStringLiteral("Alpha channel"), alpha},
        {QStringLiteral("Embedded profile"), orNotReported(asset.profileName.value_or(QString()))},
        {QStringLiteral("Color / depth"), colorDepth(asset)},
        {QStringLiteral("File / frames"),
         formattedByteCount(asset.fileBytes) + QStringLiteral(" · ") + QString::number(asset.frameCount)},
        {QStringLiteral("Naming implies"), QStringLiteral("@") + QString::number(asset.densityScale) + QStringLiteral("x · ")
                                               + number(asset.logicalWidth(), locale) + QStringLiteral(" × ")
                                               + number(asset.logicalHeight(), locale) + QStringLiteral(" pt")},
    };
}

std::optional<QString> AssetLensState::orientationNote(const AssetInspection& asset)
{
    if (!asset.orientation || *asset.orientation == 1)
        return std::nullopt;
    return QStringLiteral("Orientation tag ") + QString::number(*asset.orientation)
           + QStringLiteral("; preview applies rotation.");
}

QString AssetLensState::issuesTitle(qsizetype count)
{
    return countText(count, QStringLiteral("image"), QStringLiteral("images")) + QStringLiteral(" couldn’t be inspected");
}

} // namespace dozi
