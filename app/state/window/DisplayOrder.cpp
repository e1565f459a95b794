#include "state/window/DisplayOrder.h"

#include "common/ListingWorkers.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <limits>
#include <memory>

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
template <typename Before>
void sortStably(std::vector<SortRecord>& records, const Before& before)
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

} // namespace

std::vector<size_t> DisplayOrder::sort(const std::vector<FileEntry>& entries, const std::vector<NameSortKey>& keys,
                                       const FolderViewPreferences& preferences, std::optional<FileKind> kindFilter)
{
    const bool allBytes = NameSortKey::prepareList(keys, entries);
    std::vector<SortRecord> records;
    records.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        const FileEntry& entry = entries[i];
        if (kindFilter && entry.kind != *kindFilter)
            continue;
        SortRecord record{keyValue(entry, preferences.sort), {0, 0}, &keys[i], std::uint32_t(i),
                          entry.isNavigable()};
        if (allBytes) {
            record.head[0] = bigEndianWord(keys[i].bytes(), 0);
            record.head[1] = bigEndianWord(keys[i].bytes(), 8);
        }
        records.push_back(record);
    }

    // Name keys hold no zero byte, so a short key padded with zeros stays before its longer
    // continuations and equal heads mean the first 16 bytes are equal.
    const auto byName = [allBytes](const SortRecord& a, const SortRecord& b) -> int {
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
    };
    const bool ascending = preferences.ascending;
    const auto before = [&](const SortRecord& a, const SortRecord& b) {
        if (a.folder != b.folder)
            return a.folder;
        int comparison = threeWay(a.key, b.key);
        if (comparison == 0)
            comparison = byName(a, b);
        return ascending ? comparison < 0 : comparison > 0;
    };
    sortStably(records, before);
    std::vector<size_t> order;
    order.reserve(records.size());
    for (const SortRecord& record : records)
        order.push_back(record.index);
    return order;
}

} // namespace dozi
