#include "state/window/DisplayOrder.h"

#include "common/ListingWorkers.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <limits>
#include <memory>
#include <string_view>
#include <unordered_map>

namespace dozi {

namespace {

// Each kind's place among the kinds' raw names sorted as text.
int kindRank(FileKind kind)
{
    static const std::array<int, 8> ranks = [] {
        std::array<int, 8> result{};
        std::vector<FileKind> kinds = FileKind::allCases();
        std::sort(kinds.begin(), kinds.end(),
                  [](FileKind a, FileKind b) { return a.rawValue() < b.rawValue(); });
        for (size_t i = 0; i < kinds.size(); ++i)
            result[size_t(kinds[i].value())] = int(i);
        return result;
    }();
    return ranks[size_t(kind.value())];
}

double dateValue(const std::optional<Date>& date)
{
    return date ? date->sinceReference : -std::numeric_limits<double>::infinity();
}

template <typename T>
int threeWay(const T& a, const T& b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

// One entry as the sort sees it, compact so the sort stays in cache: the folders rule, the
// key as a number, and the first 16 bytes of the name key as two big-endian words.
struct SortRecord {
    double key;
    std::uint64_t head[2];
    const NameSortKey* name;
    std::uint32_t index;
    bool folder;
};

std::uint64_t bigEndianWord(std::string_view bytes, size_t from)
{
    std::uint64_t word = 0;
    for (size_t i = from; i < from + 8; ++i)
        word = (word << 8) | (i < bytes.size() ? std::uint64_t(std::uint8_t(bytes[i])) : 0);
    return word;
}

double keyValue(const FileEntry& entry, FileSort sort)
{
    switch (sort) {
    case FileSort::name:
        return 0;
    case FileSort::modified:
        return dateValue(entry.modifiedAt);
    case FileSort::added:
        return dateValue(entry.addedAt);
    case FileSort::size:
        return double(entry.size);
    case FileSort::kind:
        return kindRank(entry.kind);
    }
    return 0;
}

// A stable sort that shares a large list between the listing's threads: the parts, in list
// order, are sorted apart and merged pairwise, each merge taking the left part's records first
// among equals, so the result is the one stable sort of the whole list gives. The merges go
// back and forth between the list and one spare array.
template <typename Less>
void sortStably(std::vector<SortRecord>& records, const Less& before)
{
    constexpr size_t smallestSharedPart = 8192;
    size_t parts = 1;
    while (parts < size_t(ListingWorkers::helperCount() + 1) && records.size() / (parts * 2) >= smallestSharedPart)
        parts *= 2;
    if (parts == 1) {
        std::stable_sort(records.begin(), records.end(), before);
        return;
    }
    const size_t count = records.size();
    const auto boundary = [&](size_t part) { return std::ptrdiff_t(count * part / parts); };
    ListingWorkers::forEach(
        parts,
        [&](size_t part) {
            std::stable_sort(records.begin() + boundary(part), records.begin() + boundary(part + 1), before);
        },
        ListingWorkers::Grain::coarse);
    const std::unique_ptr<SortRecord[]> spare(new SortRecord[count]);
    SortRecord* from = records.data();
    SortRecord* to = spare.get();
    for (size_t width = 1; width < parts; width *= 2) {
        ListingWorkers::forEach(
            parts / (2 * width),
            [&](size_t pair) {
                const size_t first = pair * 2 * width;
                std::merge(from + boundary(first), from + boundary(first + width), from + boundary(first + width),
                           from + boundary(first + 2 * width), to + boundary(first), before);
            },
            ListingWorkers::Grain::coarse);
        std::swap(from, to);
    }
    if (from != records.data())
        std::copy(from, from + count, records.data());
}

// Name keys hold no zero byte, so a short key padded with zeros stays before its longer
// continuations and equal heads mean the first 16 bytes are equal.
SortRecord recordOf(const FileEntry& entry, const NameSortKey& key, FileSort sort, bool allBytes, size_t index)
{
    SortRecord record{keyValue(entry, sort), {0, 0}, &key, std::uint32_t(index), entry.isNavigable()};
    if (allBytes) {
        record.head[0] = bigEndianWord(key.bytes(), 0);
        record.head[1] = bigEndianWord(key.bytes(), 8);
    }
    return record;
}

struct Before {
    bool allBytes;
    bool ascending;

    int byName(const SortRecord& a, const SortRecord& b) const
    {
        if (allBytes) {
            if (a.head[0] != b.head[0])
                return a.head[0] < b.head[0] ? -1 : 1;
            if (a.head[1] != b.head[1])
                return a.head[1] < b.head[1] ? -1 : 1;
            const std::string_view x = a.name->bytes();
            const std::string_view y = b.name->bytes();
            if (x.size() <= 16 && y.size() <= 16)
                return threeWay(x.size(), y.size());
        }
        return NameSortKey::compare(*a.name, *b.name);
    }
    bool operator()(const SortRecord& a, const SortRecord& b) const
    {
        if (a.folder != b.folder)
            return a.folder;
        int comparison = threeWay(a.key, b.key);
        if (comparison == 0)
            comparison = byName(a, b);
        return ascending ? comparison < 0 : comparison > 0;
    }
};

} // namespace

std::vector<size_t> DisplayOrder::sort(const FolderEntries& entries, const std::vector<NameSortKey>& keys,
                                       const FolderViewPreferences& preferences, std::optional<FileKind> kindFilter)
{
    const bool allBytes = NameSortKey::prepareList(keys, entries);
    std::vector<SortRecord> records;
    records.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        if (kindFilter && entries[i].kind != *kindFilter)
            continue;
        records.push_back(recordOf(entries[i], keys[i], preferences.sort, allBytes, i));
    }
    sortStably(records, Before{allBytes, preferences.ascending});
    std::vector<size_t> order;
    order.reserve(records.size());
    for (const SortRecord& record : records)
        order.push_back(record.index);
    return order;
}

std::optional<DisplayOrder::Merged> DisplayOrder::merge(const std::vector<size_t>& previous,
                                                        const FolderEntries& listed,
                                                        const std::vector<NameSortKey>& listedKeys,
                                                        const std::vector<size_t>& removed,
                                                        const FolderEntries& entries,
                                                        const std::vector<NameSortKey>& addedKeys,
                                                        const FolderViewPreferences& preferences,
                                                        std::optional<FileKind> kindFilter)
{
    if (listedKeys.size() != listed.size() || removed.size() > listed.size()
        || entries.size() != listed.size() - removed.size() + addedKeys.size()
        || entries.size() > size_t(std::numeric_limits<std::int32_t>::max()))
        return std::nullopt;
    // Keys of one kind compare without completing any: byte keys by their bytes, the others
    // by the collator keys they were made with.
    const auto hasBytes = [](const NameSortKey& key) { return key.hasBytes(); };
    const bool allBytes = std::all_of(listedKeys.begin(), listedKeys.end(), hasBytes)
                          && std::all_of(addedKeys.begin(), addedKeys.end(), hasBytes);
    const bool noBytes = std::none_of(listedKeys.begin(), listedKeys.end(), hasBytes)
                         && std::none_of(addedKeys.begin(), addedKeys.end(), hasBytes);
    if (!allBytes && !noBytes)
        return std::nullopt;

    // Each listed entry's position in `entries`, or none where it was dropped.
    constexpr std::uint32_t dropped = std::numeric_limits<std::uint32_t>::max();
    std::vector<std::uint32_t> moved(listed.size());
    {
        auto next = removed.begin();
        std::uint32_t kept = 0;
        for (size_t i = 0; i < listed.size(); ++i) {
            if (next != removed.end() && *next == i) {
                moved[i] = dropped;
                ++next;
            } else {
                moved[i] = kept++;
            }
        }
    }
    const size_t keptCount = listed.size() - removed.size();

    // Where the dropped items were shown, by id: an item read again keeps its place in the
    // selection.
    std::unordered_map<std::u16string_view, std::int32_t> droppedAt;
    droppedAt.reserve(removed.size());
    const auto idView = [](const QString& id) {
        return std::u16string_view(reinterpret_cast<const char16_t*>(id.utf16()), size_t(id.size()));
    };
    for (size_t at = 0; at < previous.size(); ++at) {
        if (previous[at] >= listed.size())
            return std::nullopt;
        if (moved[previous[at]] == dropped)
            droppedAt.emplace(idView(listed[previous[at]].id()), std::int32_t(at));
    }

    const Before before{allBytes, preferences.ascending};
    std::vector<SortRecord> added;
    for (size_t i = keptCount; i < entries.size(); ++i) {
        if (kindFilter && entries[i].kind != *kindFilter)
            continue;
        added.push_back(recordOf(entries[i], addedKeys[i - keptCount], preferences.sort, allBytes, i));
    }
    std::stable_sort(added.begin(), added.end(), before);

    // The kept items in their previous order, as positions in that order.
    std::vector<std::int32_t> kept;
    kept.reserve(previous.size() - droppedAt.size());
    for (size_t at = 0; at < previous.size(); ++at) {
        if (moved[previous[at]] != dropped)
            kept.push_back(std::int32_t(at));
    }
    const auto keptRecord = [&](std::int32_t at) {
        const size_t position = previous[size_t(at)];
        return recordOf(listed[position], listedKeys[position], preferences.sort, allBytes, moved[position]);
    };

    Merged merged;
    merged.order.reserve(kept.size() + added.size());
    merged.previousAt.reserve(kept.size() + added.size());
    const auto takeKept = [&](std::vector<std::int32_t>::const_iterator from, std::vector<std::int32_t>::const_iterator to) {
        for (; from != to; ++from) {
            merged.order.push_back(moved[previous[size_t(*from)]]);
            merged.previousAt.push_back(*from);
        }
    };
    // Each added item goes after the kept ones that do not sort after it: those are earlier
    // in the list, and the sort keeps ties in list order.
    auto next = kept.cbegin();
    for (const SortRecord& record : added) {
        const auto place = std::upper_bound(next, kept.cend(), record, [&](const SortRecord& a, std::int32_t at) {
            return before(a, keptRecord(at));
        });
        takeKept(next, place);
        next = place;
        merged.order.push_back(record.index);
        const auto was = droppedAt.find(idView(entries[record.index].id()));
        merged.previousAt.push_back(was == droppedAt.end() ? -1 : was->second);
    }
    takeKept(next, kept.cend());
    return merged;
}

} // namespace dozi
