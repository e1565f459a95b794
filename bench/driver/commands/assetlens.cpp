// dozi-bench asset-lens FILE...: inspects the files as the Asset Lens does (limit 60, 64 MiB
// per file) and prints the result as JSON, with each preview's byte count in place of its bytes.
#include "BenchCommand.h"

#include "common/FileUrl.h"
#include "common/JsonRecord.h"
#include "creative/AssetLensService.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>

namespace {

using namespace dozi;

template <typename T>
QJsonValue optionalValue(const std::optional<T>& value)
{
    return value ? QJsonValue(*value) : QJsonValue();
}

QJsonObject inspectionJson(const AssetInspection& a)
{
    return QJsonObject{
        {QStringLiteral("path"), urlPath(a.url)},
        {QStringLiteral("pixelWidth"), a.pixelWidth},
        {QStringLiteral("pixelHeight"), a.pixelHeight},
        {QStringLiteral("logicalWidth"), a.logicalWidth()},
        {QStringLiteral("logicalHeight"), a.logicalHeight()},
        {QStringLiteral("hasAlpha"), optionalValue(a.hasAlpha)},
        {QStringLiteral("profileName"), optionalValue(a.profileName)},
        {QStringLiteral("colorModel"), optionalValue(a.colorModel)},
        {QStringLiteral("bitDepth"), optionalValue(a.bitDepth)},
        {QStringLiteral("frameCount"), a.frameCount},
        {QStringLiteral("orientation"), optionalValue(a.orientation)},
        {QStringLiteral("fileBytes"), a.fileBytes},
        {QStringLiteral("densityScale"), a.densityScale},
        {QStringLiteral("densityFamily"), a.densityFamily},
        {QStringLiteral("previewBytes"), a.thumbnailPNG ? QJsonValue(qint64(a.thumbnailPNG->size())) : QJsonValue()},
    };
}

int run(const QStringList& arguments)
{
    if (arguments.isEmpty()) {
        bench::printError(QStringLiteral("usage: dozi-bench asset-lens FILE..."));
        return 2;
    }
    std::vector<QUrl> urls;
    for (const QString& argument : arguments)
        urls.push_back(fileUrlFromBytes(QFile::encodeName(QDir::current().absoluteFilePath(argument))));
    Result<AssetLensResult> result = AssetLensService().inspect(urls, 60, 64 * 1024 * 1024);
    if (!result.ok()) {
        bench::printError(result.error().text());
        return 1;
    }
    QJsonArray assets, issues;
    for (const AssetInspection& inspection : result->assets)
        assets.append(inspectionJson(inspection));
    for (const ScanIssue& issue : result->issues)
        issues.append(QJsonObject{{QStringLiteral("path"), urlPath(issue.url)},
                                  {QStringLiteral("message"), issue.message}});
    bench::printOut(encodeDocument(QJsonObject{{QStringLiteral("assets"), assets},
                                               {QStringLiteral("issues"), issues},
                                               {QStringLiteral("truncated"), result->truncated}}));
    return 0;
}

} // namespace

DOZI_BENCH_COMMAND("asset-lens", "FILE...", run);
