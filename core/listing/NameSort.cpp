#include "listing/NameSort.h"

#include "common/FileUrl.h"
#include "listing/AsciiNameKeys.h"
#include "listing/DirectoryService.h"
#include "common/ListingWorkers.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <QLocale>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>

namespace dozi {

namespace {

// The file manager's name order: numbers by value, case ignored, in the user's language. The
// C locale has no collation rules (numeric mode does nothing there), so it falls back to
// English. One collator per thread: a collator is not safe to share between threads.
const QCollator& nameCollator()
{
    thread_local const QCollator collator = [] {
        QLocale locale = QLocale::system();
        if (locale.language() == QLocale::C)
            locale = QLocale(QLocale::English, QLocale::UnitedStates);
        QCollator made(locale);
        made.setNumericMode(true);
        made.setCaseSensitivity(Qt::CaseInsensitive);
        return made;
    }();
    return collator;
}

// Cheap keys for names of printable ASCII, where the name order is English (whose order is
// the root order: no contractions or reorderings among ASCII letters); null elsewhere. Read
// from the collator of the first thread to ask, once: the keys are plain data, shared.
const AsciiNameKeys* asciiNameKeys()
{
    static const std::unique_ptr<AsciiNameKeys> keys = []() -> std::unique_ptr<AsciiNameKeys> {
        const QCollator& collator = nameCollator();
        if (collator.locale().language() != QLocale::English)
            return nullptr;
        return AsciiNameKeys::derive(collator);
    }();
    return keys.get();
}

// Entries whose names compare the same: by path as plain text, then in listing order (so
// the whole order is total and an unstable sort gives what a stable one would).
bool tieBreak(const std::vector<const FileEntry*>& all, size_t a, size_t b)
{
    const int byPath = QString::compare(urlPath(all[a]->url()), urlPath(all[b]->url()));
    if (byPath != 0)
        return byPath < 0;
    return a < b;
}

// One entry for the sort on byte keys: the first 16 key bytes as two big-endian numbers, so
// most comparisons need neither the key's storage nor the entry.
struct ByteKeyRecord {
    std::uint64_t head[2];
    const char* key;
    size_t length;
    size_t index;
};

std::uint64_t bigEndianWord(const char* bytes, size_t available)
{
    std::uint64_t word = 0;
    for (size_t i = 0; i < 8; ++i)
        word = (word << 8) | (i < available ? std::uint64_t(std::uint8_t(bytes[i])) : 0);
    return word;
}

// Writes each record it is given as its index, one after the other.
struct IndexWriter {
    using iterator_category = std::output_iterator_tag;
    using value_type = void;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = void;

    size_t* at;

    IndexWriter& operator*() { return *this; }
    IndexWriter& operator=(const ByteKeyRecord& record)
    {
        *at = record.index;
        return *this;
    }
    IndexWriter& operator++()
    {
        ++at;
        return *this;
    }
    IndexWriter operator++(int)
    {
        IndexWriter before = *this;
        ++at;
        return before;
    }
};

// Entries per share of the key making and sorting below which one thread does it all.
constexpr size_t smallestSortShare = 4096;

// Sorts by keys of the names of printable ASCII; nothing when a name has no such key. Each
// key starts with 1 for a real folder and 2 otherwise, and holds no zero byte, so padding a
// short key with zeros keeps it before its longer continuations. The keys are made and the
// shares sorted on the listing's threads, then the sorted shares are merged.
std::optional<std::vector<size_t>> asciiSortOrder(const std::vector<const FileEntry*>& all, const AsciiNameKeys& ascii,
                                                size_t shares)
{
    const auto less = [&all](const ByteKeyRecord& a, const ByteKeyRecord& b) {
        if (a.head[0] != b.head[0])
            return a.head[0] < b.head[0];
        if (a.head[1] != b.head[1])
            return a.head[1] < b.head[1];
        if (a.length > 16 || b.length > 16) {
            const std::string_view x(a.key + 16, a.length > 16 ? a.length - 16 : 0);
            const std::string_view y(b.key + 16, b.length > 16 ? b.length - 16 : 0);
            if (const int byKey = x.compare(y); byKey != 0)
                return byKey < 0;
        }
        return tieBreak(all, a.index, b.index);
    };

    const size_t count = all.size();
    if (shares == 0)
        shares = std::min<size_t>(size_t(ListingWorkers::helperCount()) + 1, count / smallestSortShare);
    shares = std::max<size_t>(1, std::min(shares, count));
    std::vector<size_t> bounds(shares + 1);
    for (size_t share = 0; share <= shares; ++share)
        bounds[share] = count * share / shares;
    std::vector<std::string> arenas(shares);
    std::vector<ByteKeyRecord> records(count);
    std::atomic<bool> allAscii{true};
    ListingWorkers::forEach(
        shares,
        [&](size_t share) {
            std::string& arena = arenas[share];
            arena.reserve((bounds[share + 1] - bounds[share]) * 24);
            for (size_t i = bounds[share]; i < bounds[share + 1]; ++i) {
                const size_t offset = arena.size();
                arena.push_back(all[i]->isNavigable() ? '\1' : '\2');
                if (!ascii.key(all[i]->name, arena)) {
                    allAscii.store(false, std::memory_order_relaxed);
                    return;
                }
                records[i].length = arena.size() - offset;
                records[i].index = offset; // an offset until the arena stops growing
            }
            for (size_t i = bounds[share]; i < bounds[share + 1]; ++i) {
                ByteKeyRecord& record = records[i];
                record.key = arena.data() + record.index;
                record.index = i;
                record.head[0] = bigEndianWord(record.key, record.length);
                record.head[1] = bigEndianWord(record.key + std::min<size_t>(8, record.length),
                                               record.length > 8 ? record.length - 8 : 0);
            }
            std::sort(records.begin() + ptrdiff_t(bounds[share]), records.begin() + ptrdiff_t(bounds[share + 1]), less);
        },
        ListingWorkers::Grain::coarse);
    if (!allAscii.load())
        return std::nullopt;

    // Merge neighbouring sorted runs, pairs at a time, until two are left.
    std::vector<ByteKeyRecord> merged;
    std::vector<size_t> runs = bounds;
    while (runs.size() > 3) {
        merged.resize(count);
        const size_t pairs = (runs.size() - 1) / 2;
        ListingWorkers::forEach(
            pairs,
            [&](size_t pair) {
                const auto begin = records.begin();
                std::merge(begin + ptrdiff_t(runs[2 * pair]), begin + ptrdiff_t(runs[2 * pair + 1]),
                           begin + ptrdiff_t(runs[2 * pair + 1]), begin + ptrdiff_t(runs[2 * pair + 2]),
                           merged.begin() + ptrdiff_t(runs[2 * pair]), less);
            },
            ListingWorkers::Grain::coarse);
        std::vector<size_t> next;
        for (size_t i = 0; i < runs.size(); i += 2)
            next.push_back(runs[i]);
        if ((runs.size() - 1) % 2 == 1) {
            // An odd run out keeps its place.
            std::copy(records.begin() + ptrdiff_t(runs[runs.size() - 2]), records.end(),
                      merged.begin() + ptrdiff_t(runs[runs.size() - 2]));
        }
        if (next.back() != count)
            next.push_back(count);
        records.swap(merged);
        runs = std::move(next);
    }
    merged = {};

    // The last merge writes the order itself, not another array of records: a large folder's
    // fresh memory is dear (4 MB of records for 100,000 entries).
    std::vector<size_t> order(count);
    const auto middle = records.begin() + ptrdiff_t(runs.size() == 3 ? runs[1] : count);
    std::merge(records.begin(), middle, middle, records.end(), IndexWriter{order.data()}, less);
    return order;
}

} // namespace

const QCollator& NameSort::collator() { return nameCollator(); }

std::vector<FileEntry> NameSort::sorted(std::vector<FileEntry> entries)
{
    // A few entries (a walk's folders hold few matches) are compared pairwise: fewer
    // comparisons than keys to make.
    constexpr std::size_t fewEntries = 4;
    if (entries.size() < fewEntries) {
        std::stable_sort(entries.begin(), entries.end(), DirectoryService::nameOrder);
        return entries;
    }
    std::vector<const FileEntry*> all;
    all.reserve(entries.size());
    for (const FileEntry& entry : entries)
        all.push_back(&entry);
    const std::vector<size_t> positions = order(all);
    std::vector<FileEntry> sorted;
    sorted.reserve(positions.size());
    for (const size_t index : positions)
        sorted.push_back(std::move(entries[index]));
    return sorted;
}

std::vector<size_t> NameSort::orderOfNames(const std::vector<QString>& names)
{
    std::vector<size_t> order(names.size());
    std::iota(order.begin(), order.end(), size_t(0));
    // Names of printable ASCII by their cheap keys, byte by byte: a key that is the start of
    // another sorts first, as its name does.
    if (const AsciiNameKeys* ascii = asciiNameKeys()) {
        std::string arena;
        std::vector<size_t> starts;
        starts.reserve(names.size() + 1);
        bool allAscii = true;
        for (const QString& name : names) {
            starts.push_back(arena.size());
            if (!ascii->key(name, arena)) {
                allAscii = false;
                break;
            }
        }
        if (allAscii) {
            starts.push_back(arena.size());
            const auto keyOf = [&](size_t i) {
                return std::string_view(arena.data() + starts[i], starts[i + 1] - starts[i]);
            };
            std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
                if (const int byKey = keyOf(a).compare(keyOf(b)); byKey != 0)
                    return byKey < 0;
                return names[a] < names[b];
            });
            return order;
        }
    }
    std::vector<QCollatorSortKey> keys;
    keys.reserve(names.size());
    for (const QString& name : names)
        keys.push_back(nameCollator().sortKey(name));
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const int byName = keys[a].compare(keys[b]);
        return byName != 0 ? byName < 0 : names[a] < names[b];
    });
    return order;
}

std::vector<size_t> NameSort::order(const std::vector<const FileEntry*>& all, size_t shares)
{
    if (const AsciiNameKeys* ascii = asciiNameKeys()) {
        if (std::optional<std::vector<size_t>> order = asciiSortOrder(all, *ascii, shares))
            return std::move(*order);
    }
    // Each name's collation key made once rather than once per comparison, on the listing's
    // threads (each with its own collator).
    std::vector<std::optional<QCollatorSortKey>> keys(all.size());
    ListingWorkers::forEach(all.size(), [&](size_t i) { keys[i].emplace(nameCollator().sortKey(all[i]->name)); });
    std::vector<size_t> order(all.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        if (all[a]->isNavigable() != all[b]->isNavigable())
            return all[a]->isNavigable();
        if (const int byName = keys[a]->compare(*keys[b]); byName != 0)
            return byName < 0;
        return tieBreak(all, a, b);
    });
    return order;
}

} // namespace dozi
