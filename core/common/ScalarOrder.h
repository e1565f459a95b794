#pragma once

#include <QString>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace dozi {

// Plain text order for paths: by the Unicode scalar values of the canonically composed (NFC)
// form, case-sensitive, no locale and no numbers. QString's own comparison works on UTF-16
// units and so puts characters above U+FFFF before U+E000..U+FFFF; this order does not.
// A key is made once per text and then compared as often as needed.
class ScalarOrder {
public:
    using Key = std::u32string;

    static Key key(const QString& text);
    static bool less(const QString& a, const QString& b) { return key(a) < key(b); }

    // Sorts `items` stably by the key of `text(item)`, making each key once.
    template <typename T, typename TextOf>
    static void sort(std::vector<T>& items, TextOf text)
    {
        std::vector<std::pair<Key, size_t>> keyed;
        keyed.reserve(items.size());
        for (size_t i = 0; i < items.size(); ++i)
            keyed.emplace_back(key(text(items[i])), i);
        std::stable_sort(keyed.begin(), keyed.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<T> sorted;
        sorted.reserve(items.size());
        for (const auto& [k, index] : keyed)
            sorted.push_back(std::move(items[index]));
        items = std::move(sorted);
    }
};

} // namespace dozi
