/*
 * Sorts extensions into packed numbers and leftover text, so that a lookup searches only the list
 * its key belongs to.
 */
#include "space/ExtensionSet.h"

#include <algorithm>

namespace dozi {

ExtensionSet::ExtensionSet(const QStringList& extensions)
{
    for (const QString& extension : extensions) {
        if (const std::optional<quint64> key = packed(extension)) {
            packed_.push_back(*key);
            // Extensions can share a bit: a clear bit rules one out, a set bit still needs the
            // search.
            bits_ |= bitOf(*key);
        } else {
            others_.push_back(extension);
        }
    }
}

bool ExtensionSet::containsPacked(quint64 packed) const
{
    return std::find(packed_.cbegin(), packed_.cend(), packed) != packed_.cend();
}

bool ExtensionSet::containsText(QStringView extension) const
{
    return std::any_of(others_.cbegin(), others_.cend(), [extension](const QString& other) { return other == extension; });
}

} // namespace dozi
