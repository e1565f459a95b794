#include "BenchCommand.h"

#include "common/FileUrl.h"
#include "engine/OperationCancellationToken.h"
#include "execution/OperationPerformer.h"
#include "execution/OperationPlanner.h"
#include "platform/SystemTrashProvider.h"
#include "platform/TreeCopy.h"

#include <QDir>
#include <QFile>

namespace {

QUrl absoluteUrl(const QString& path)
{
    return dozi::fileUrlFromBytes(QFile::encodeName(QDir::current().absoluteFilePath(path)));
}

} // namespace

// The tree copy alone: data, modes, attributes and times, as a staging copy is made.
DOZI_BENCH_COMMAND("tree-copy", "SOURCE DESTINATION", [](const QStringList& arguments) {
    if (arguments.size() != 2) {
        dozi::bench::printError(QStringLiteral("usage: dozi-bench tree-copy SOURCE DESTINATION"));
        return 2;
    }
    const dozi::Status copied = dozi::TreeCopy::copy(absoluteUrl(arguments[0]), absoluteUrl(arguments[1]));
    if (!copied.ok()) {
        dozi::bench::printError(copied.error().text());
        return 1;
    }
    return 0;
});

// A whole copy as the engine runs it: the plan (with the source's fingerprint), then the item's
// work: revalidation, staging copy, verification of copy and source, publication and the
// result's fingerprint.
DOZI_BENCH_COMMAND("copy", "SOURCE FOLDER", [](const QStringList& arguments) {
    if (arguments.size() != 2) {
        dozi::bench::printError(QStringLiteral("usage: dozi-bench copy SOURCE FOLDER"));
        return 2;
    }
    const dozi::Result<dozi::FileOperationPlan> plan =
        dozi::OperationPlanner::plan(QUuid::createUuid(), dozi::OperationKind::copy, {absoluteUrl(arguments[0])},
                                     absoluteUrl(arguments[1]), std::nullopt, dozi::CollisionPolicy::fail, {});
    if (!plan.ok()) {
        dozi::bench::printError(plan.error().text());
        return 1;
    }
    dozi::SystemTrashProvider trash;
    dozi::OperationCancellationToken token;
    for (const dozi::FileOperationItem& item : plan->items) {
        const dozi::OperationItemOutcome outcome = dozi::OperationPerformer::perform(
            plan->kind, item, dozi::OperationPerformer::stagingLocation(plan->id, item), plan->tags, trash, token);
        if (const auto* failure = std::get_if<dozi::OperationItemFailure>(&outcome)) {
            dozi::bench::printError(failure->error.text());
            return 1;
        }
    }
    return 0;
});
