// The pane's displayed entries of 100,000 entries after a change of sort key: the display
// order, with the name keys made beforehand as the listing makes them.
#include "common/FileUrl.h"
#include "state/window/DisplayOrder.h"
#include "state/window/EntryList.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

std::vector<dozi::FileEntry> makeEntries(size_t count)
{
    std::mt19937_64 random(100000);
    std::vector<dozi::FileEntry> entries;
    entries.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const QString name = QStringLiteral("file-%1.txt").arg(random() % 1000000);
        const QUrl url = dozi::fileUrl(QStringLiteral("/bench/") + name);
        entries.emplace_back(QStringLiteral("1:%1:/bench/%2").arg(i).arg(name), url, name, false, false, false,
                             qint64(random() % 100000000), dozi::Date{double(random() % 100000000)}, std::nullopt,
                             dozi::FileKind(dozi::FileKind::document), dozi::FileAvailability::local, QStringList(),
                             true, false);
    }
    return entries;
}

void displayed(benchmark::State& state, dozi::FileSort sort)
{
    static const auto entries = std::make_shared<const std::vector<dozi::FileEntry>>(makeEntries(100000));
    static const std::vector<dozi::NameSortKey> keys = dozi::NameSortKey::makeAll(*entries);
    dozi::FolderViewPreferences preferences;
    preferences.sort = sort;
    for (auto _ : state) {
        dozi::EntryList shown(entries, dozi::DisplayOrder::sort(*entries, keys, preferences, std::nullopt));
        benchmark::DoNotOptimize(&shown.front());
    }
}

void byName(benchmark::State& state) { displayed(state, dozi::FileSort::name); }
void byDate(benchmark::State& state) { displayed(state, dozi::FileSort::modified); }
void bySize(benchmark::State& state) { displayed(state, dozi::FileSort::size); }

} // namespace

BENCHMARK(byName)->Name("DisplayedEntries100k/name")->Unit(benchmark::kMillisecond);
BENCHMARK(byDate)->Name("DisplayedEntries100k/modified")->Unit(benchmark::kMillisecond);
BENCHMARK(bySize)->Name("DisplayedEntries100k/size")->Unit(benchmark::kMillisecond);
