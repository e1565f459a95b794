// dozi-bench checkpoint capture FOLDER [--entries N --file-bytes N --total-bytes N --seconds S]
// dozi-bench checkpoint list FOLDER
// dozi-bench checkpoint compare UUID
// Folder checkpoints on the store in the data folder's Dozi.sqlite; results print as JSON.
#include "BenchCommand.h"

#include "common/FileUrl.h"
#include "common/JsonRecord.h"
#include "creative/FolderCheckpointService.h"
#include "storage/SQLiteStore.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>

namespace {

using namespace dozi;

const char* usage = "usage: dozi-bench checkpoint capture FOLDER [--entries N --file-bytes N --total-bytes N "
                    "--seconds S] | list FOLDER | compare UUID";

std::unique_ptr<SQLiteStore> openStore()
{
    const QString path = QDir(bench::benchDataFolder()).absoluteFilePath(QStringLiteral("Dozi.sqlite"));
    Result<std::unique_ptr<SQLiteStore>> store = SQLiteStore::open(fileUrl(path));
    if (!store.ok()) {
        bench::printError(store.error().text());
        return nullptr;
    }
    return std::move(store).value();
}

QUrl folderArgument(const QString& argument)
{
    return fileUrlFromBytes(QFile::encodeName(QDir::current().absoluteFilePath(argument)));
}

bool parseLimits(const QStringList& options, CheckpointLimits* limits)
{
    qint64 entries = 5000, fileBytes = 32 << 20, totalBytes = qint64(512) << 20;
    double seconds = 30;
    for (qsizetype i = 0; i + 1 < options.size(); i += 2) {
        bool ok = false;
        const QString& value = options[i + 1];
        if (options[i] == QLatin1String("--entries"))
            entries = value.toLongLong(&ok);
        else if (options[i] == QLatin1String("--file-bytes"))
            fileBytes = value.toLongLong(&ok);
        else if (options[i] == QLatin1String("--total-bytes"))
            totalBytes = value.toLongLong(&ok);
        else if (options[i] == QLatin1String("--seconds"))
            seconds = value.toDouble(&ok);
        if (!ok)
            return false;
    }
    if (options.size() % 2 != 0)
        return false;
    *limits = CheckpointLimits(entries, fileBytes, totalBytes, seconds);
    return true;
}

QJsonObject comparisonJson(const CheckpointComparison& comparison)
{
    QJsonArray changes;
    for (const CheckpointChange& change : comparison.changes)
        changes.append(QJsonObject{{QStringLiteral("path"), change.path},
                                   {QStringLiteral("kind"), rawValue(change.kind)},
                                   {QStringLiteral("detail"), change.detail}});
    QJsonArray omissions;
    for (const CheckpointOmission& omission : comparison.current.omissions)
        omissions.append(omission.toJson());
    return QJsonObject{{QStringLiteral("checkpoint"), uuidText(comparison.checkpoint.id)},
                       {QStringLiteral("changes"), changes},
                       {QStringLiteral("verifiedUnchangedCount"), comparison.verifiedUnchangedCount},
                       {QStringLiteral("hasPartialCoverage"), comparison.hasPartialCoverage()},
                       {QStringLiteral("currentOmissions"), omissions}};
}

int run(const QStringList& arguments)
{
    if (arguments.size() < 2) {
        bench::printError(QLatin1String(usage));
        return 2;
    }
    const QString& verb = arguments[0];
    std::unique_ptr<SQLiteStore> store = openStore();
    if (!store)
        return 1;
    FolderCheckpointService service(*store);

    if (verb == QLatin1String("capture")) {
        CheckpointLimits limits;
        if (!parseLimits(arguments.mid(2), &limits)) {
            bench::printError(QLatin1String(usage));
            return 2;
        }
        Result<FolderCheckpoint> checkpoint = service.capture(folderArgument(arguments[1]), QString(), limits);
        if (!checkpoint.ok()) {
            bench::printError(checkpoint.error().text());
            return 1;
        }
        bench::printOut(encodeRecord(*checkpoint));
        return 0;
    }
    if (verb == QLatin1String("list") && arguments.size() == 2) {
        Result<std::vector<FolderCheckpoint>> listed = service.list(folderArgument(arguments[1]));
        if (!listed.ok()) {
            bench::printError(listed.error().text());
            return 1;
        }
        QJsonArray array;
        for (const FolderCheckpoint& checkpoint : *listed)
            array.append(QJsonObject{{QStringLiteral("id"), uuidText(checkpoint.id)},
                                     {QStringLiteral("name"), checkpoint.name},
                                     {QStringLiteral("createdAt"), checkpoint.createdAt.sinceReference},
                                     {QStringLiteral("entries"), qint64(checkpoint.entries.size())},
                                     {QStringLiteral("omissions"), qint64(checkpoint.omissions.size())},
                                     {QStringLiteral("hashedBytes"), checkpoint.hashedBytes}});
        bench::printOut(encodeDocument(array));
        return 0;
    }
    if (verb == QLatin1String("compare") && arguments.size() == 2) {
        const std::optional<QUuid> id = parseUuid(arguments[1].toUpper());
        if (!id) {
            bench::printError(QLatin1String(usage));
            return 2;
        }
        Result<std::optional<FolderCheckpoint>> loaded = store->load<FolderCheckpoint>(FolderCheckpoint::recordKey(*id));
        if (!loaded.ok() || !loaded->has_value()) {
            bench::printError(loaded.ok() ? QStringLiteral("No checkpoint has that id.") : loaded.error().text());
            return 1;
        }
        Result<CheckpointComparison> comparison = service.compare(**loaded);
        if (!comparison.ok()) {
            bench::printError(comparison.error().text());
            return 1;
        }
        bench::printOut(encodeDocument(comparisonJson(*comparison)));
        return 0;
    }
    bench::printError(QLatin1String(usage));
    return 2;
}

} // namespace

DOZI_BENCH_COMMAND("checkpoint", "capture FOLDER [--entries N --file-bytes N --total-bytes N --seconds S] | list FOLDER | compare UUID", run);
