#pragma once

#include "common/Date.h"
#include "model/FileKind.h"

#include <QString>
#include <QUrl>

#include <cstddef>
#include <functional>

namespace dozi {

// A destination folder the memory suggests for a file of one kind. Never stored.
struct LearnedSuggestion {
    FileKind kind; // the kind of the file it is for
    QUrl destination;
    int evidenceCount = 0; // records that support it
    Date lastUsed;         // the newest of those records
    QString reason;        // what the user is shown

    // The kind's case name, ":" and the destination's path.
    QString id() const;

    bool operator==(const LearnedSuggestion& other) const
    {
        return kind == other.kind && destination == other.destination && evidenceCount == other.evidenceCount
               && lastUsed == other.lastUsed && reason == other.reason;
    }
};

size_t qHash(const LearnedSuggestion& suggestion, size_t start = 0) noexcept;

} // namespace dozi

template <>
struct std::hash<dozi::LearnedSuggestion> {
    size_t operator()(const dozi::LearnedSuggestion& suggestion) const noexcept { return dozi::qHash(suggestion); }
};
