#pragma once

#include "common/Result.h"
#include "execution/PathKeys.h"
#include "operations/FileOperationPlan.h"
#include "operations/OperationEnums.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace dozi {

// Turns a request into a validated plan before anything changes. Only reads the file
// system; keeps nothing between calls, so calls may overlap freely. The engine draws the
// plan's id when its call starts and runs this off its own state.
class OperationPlanner {
public:
    OperationPlanner() = delete;

    // The checks run in a fixed order and the first refusal is returned; nothing partial.
    // The sources are let go once normalised: what the plan holds of them is far smaller.
    static Result<FileOperationPlan> plan(const QUuid& id, OperationKind kind, QList<QUrl> sources,
                                          const std::optional<QUrl>& destination,
                                          const std::optional<QString>& newName, CollisionPolicy collision,
                                          const QStringList& tags);

    // A destination must be a writable local folder: returned standardised with its links
    // resolved.
    static Result<QUrl> directory(const QUrl& url);

    // The first numbered variant ("report 2.pdf", "Photos 3") in the same folder that is free
    // on disk and whose destination key is not reserved. Never fails.
    static QUrl availableName(const QUrl& url, const PathKeys::Reserved& reserved);

    // Duplicates removed (canonically equivalent names are one), sorted by the code points
    // of their composed form; no trimming and no change of case.
    static QStringList normalizedTags(const QStringList& tags);

    // "{name}", then "{ext}", then "{n}" replaced in a rename template for the item at
    // `position` (from 1).
    static QString expandTemplate(const QString& pattern, const QByteArray& sourceName, int position);
};

} // namespace dozi
