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

    // All five keys, always.
    QJsonObject toJson() const;
    // A missing key takes its default; a key of the wrong type fails.
    static Result<SuggestionMemoryPreferences> fromJson(const QJsonValue& value);

    bool operator==(const SuggestionMemoryPreferences&) const = default;
};

} // namespace dozi
