/*
 * Builds a suggestion's text identity from kind and destination alone, while its hash covers the
 * same five fields as equality, so equal suggestions hash alike.
 */
#include "downloads/LearnedSuggestion.h"

#include "common/FileUrl.h"

#include <QHashFunctions>

namespace dozi {

QString LearnedSuggestion::id() const { return kind.rawValue() + QLatin1Char(':') + urlPath(destination); }

size_t qHash(const LearnedSuggestion& suggestion, size_t start) noexcept
{
    return qHashMulti(start, int(suggestion.kind.value()), suggestion.destination, suggestion.evidenceCount,
                      suggestion.lastUsed.sinceReference, suggestion.reason);
}

} // namespace dozi
