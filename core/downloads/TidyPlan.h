#pragma once

#include "common/Result.h"
#include "downloads/TidyExclusion.h"
#include "downloads/TidyProposal.h"

#include <QJsonObject>
#include <QJsonValue>

#include <vector>

namespace dozi {

// What tidying a folder would do: the moves into kind folders and the items that stay, both
// in the listing's name order. Lives only in the tidy sheet; never stored.
struct TidyPlan {
    std::vector<TidyProposal> proposals;
    std::vector<TidyExclusion> exclusions;

    QJsonObject toJson() const;
    static Result<TidyPlan> fromJson(const QJsonValue& value);

    bool operator==(const TidyPlan&) const = default;
};

} // namespace dozi
