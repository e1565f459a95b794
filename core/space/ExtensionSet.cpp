#include "space/ExtensionSet.h"

#include <algorithm>

namespace dozi {

ExtensionSet::ExtensionSet(const QStringList& extensions)
{
    for (const QString& extension : extensions) {
        if (const std::optional<quint64> key = packed(extension)) {
            packed_.push_back(*key);
            bits_ |= bitOf(*key);
        } else {
            others_.push_back(extension);
        }
    }
}

bool ExtensionSet::contains(const Key& key) const
{
    if (key.packed_)
        return (bits_ & bitOf(*key.packed_)) && std::find(packed_.cbegin(), packed_.cend(), *key.packed_) != packed_.cend();
    return std::any_of(others_.cbegin(), others_.cend(), [&key](const QString& other) { return other == key.text_; });
}

std::optional<quint64> ExtensionSet::packed(QStringView extension)
{
    // No character is 0, so texts of different lengths never share a number.
    if (extension.isEmpty() || extension.size() > 8)
        return std::nullopt;
    quint64 key = 0;
    for (const QChar c : extension) {
        if (c.unicode() == 0 || c.unicode() >= 0x80)
            return std::nullopt;
        key = key << 8 | c.unicode();
    }
    return key;
}

} // namespace dozi
