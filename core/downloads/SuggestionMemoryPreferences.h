#pragma once

#include "common/Result.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QUrl>

#include <vector>

namespace dozi {

// The suggestion memory's policy, stored as one record. Learning is off until the user
// turns it on, and then allowed only inside `allowedRoots` and outside `excludedRoots`.
struct SuggestionMemoryPreferences {
    bool enabled = false;
    bool suggestionsEnabled = true; // only while `enabled` is also on
    std::vector<QUrl> allowedRoots; // empty: learning is allowed nowhere
    std::vector<QUrl> excludedRoots;
    int retentionDays = 30; // 0 keeps records until they are removed
    // Fields of a later version, written back as they were read.
    QJsonObject unknownFields = {};

    // All five keys, always.
    QJsonObject toJson() const;
    // A missing key takes its default; a key of the wrong type fails.
    static Result<SuggestionMemoryPreferences> fromJson(const QJsonValue& value);

    // The fields this version knows.
    bool operator==(const SuggestionMemoryPreferences& other) const
    {
        return enabled == other.enabled && suggestionsEnabled == other.suggestionsEnabled
               && allowedRoots == other.allowedRoots && excludedRoots == other.excludedRoots
               && retentionDays == other.retentionDays;
    }
};

} // namespace dozi
