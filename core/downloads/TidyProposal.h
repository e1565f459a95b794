#pragma once

#include "common/Result.h"
#include "model/FileKind.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QUrl>

#include <cstddef>
#include <functional>

namespace dozi {

// One planned move of a tidy plan: the item as listed, its full target inside its kind
// folder, and whether that target is already taken.
struct TidyProposal {
    QUrl source;      // as listed, not standardised
    QUrl destination; // standardised
    FileKind kind;
    bool hasCollision = false;

    QJsonObject toJson() const;
    static Result<TidyProposal> fromJson(const QJsonValue& value);

    bool operator==(const TidyProposal& other) const
    {
        return source == other.source && destination == other.destination && kind == other.kind
               && hasCollision == other.hasCollision;
    }
};

size_t qHash(const TidyProposal& proposal, size_t start = 0) noexcept;

} // namespace dozi

template <>
struct std::hash<dozi::TidyProposal> {
    size_t operator()(const dozi::TidyProposal& proposal) const noexcept { return dozi::qHash(proposal); }
};
