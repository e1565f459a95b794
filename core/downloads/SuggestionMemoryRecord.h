#pragma once

#include "common/Date.h"
#include "common/Result.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QUrl>
#include <QUuid>

#include <cstddef>
#include <functional>

namespace dozi {

// One learned filing choice: where an item was, where it was put (the item, not its
// folder), and when. Stored under "suggestions/record/" plus the id.
struct SuggestionMemoryRecord {
    QUuid id;
    QUrl source;
    QUrl destination;
    Date createdAt;
    // Fields of a later version, written back as they were read.
    QJsonObject unknownFields = {};

    // All four keys are required.
    QJsonObject toJson() const;
    static Result<SuggestionMemoryRecord> fromJson(const QJsonValue& value);

    // The fields this version knows.
    bool operator==(const SuggestionMemoryRecord& other) const
    {
        return id == other.id && source == other.source && destination == other.destination
               && createdAt == other.createdAt;
    }
};

size_t qHash(const SuggestionMemoryRecord& record, size_t start = 0) noexcept;

} // namespace dozi

template <>
struct std::hash<dozi::SuggestionMemoryRecord> {
    size_t operator()(const dozi::SuggestionMemoryRecord& record) const noexcept { return dozi::qHash(record); }
};
