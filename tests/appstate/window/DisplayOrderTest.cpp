/*
 * Checks the display order of a folder's entries against tables, against an independently written
 * stable sort, and against the in-place merge used for updates. Small items become file entries
 * whose ids carry their listing index, name keys are built from those entries, and the sort
 * returns indices into them. Keys and entries are therefore parallel lists: a key belongs to the
 * entry at the same index. The merge is compared with a full sort of the changed list, and the
 * name keys are tested alone for surviving copies and moves.
 */
#include "state/window/DisplayOrder.h"

#include "common/FileUrl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

namespace dozi {
namespace {

// The constructor is implicit and its later arguments have defaults, so a table row can write
// {"b.txt"} for a plain file and {"Alpha", true} for a folder. The name is read as UTF-8 and
// copied, so the caller's buffer may go away afterwards.
struct Item {
    Item(const char* name, bool folder = false, bool package = false, std::optional<double> modified = {},
         qint64 size = 0, FileKind kind = FileKind::other)
        : name(QString::fromUtf8(name)), folder(folder), package(package), modified(modified), size(size), kind(kind)
    {
    }
    QString name;
    bool folder = false;
    bool package = false;
    std::optional<double> modified;
    qint64 size = 0;
    FileKind kind = FileKind::other;
};

// The index goes into the middle part of the id, as in "1:3:/fixture/Beta", which keeps entries of
// the same name apart and lets order() read the listing position back. A folder's kind is set to
// folder whatever the item says, while a package keeps the kind it was given.
FileEntry makeEntry(const Item& item, int index)
{
    const QUrl url = fileUrl(QStringLiteral("/fixture/") + item.name);
    return FileEntry(QStringLiteral("1:%1:/fixture/%2").arg(index).arg(item.name), url, item.name,
                     item.folder || item.package, item.package, false, item.size,
                     item.modified ? std::optional<Date>(Date{*item.modified}) : std::nullopt, std::nullopt,
                     item.folder ? FileKind(FileKind::folder) : item.kind, FileAvailability::local, {}, true, false);
}

// One row of the table. The expected strings have the form "index=name" that order() produces, so
// two rows with the same items can still demand different places for names that tie.
struct OrderCase {
    const char* label;
    std::vector<Item> items;
    FileSort sort;
    bool ascending;
    std::optional<FileKind> filter;
    std::vector<QString> expected; // names; equal names are told apart by their listing index
};

// Sorts the case's items and returns them in display order as "index=name". For the id
// "1:3:/fixture/Beta" the section between the first two colons is "3", which gives "3=Beta". A
// colon in a name would do no harm, since it could only come after that section.
QStringList order(const OrderCase& c, std::vector<FileEntry>* entries = nullptr)
{
    std::vector<FileEntry> made;
    for (size_t i = 0; i < c.items.size(); ++i)
        made.push_back(makeEntry(c.items[i], int(i)));
    // Made from the finished list, so that keys[i] is the key of made[i], which the sort relies on
    // when it looks up both by one index.
    const std::vector<NameSortKey> keys = NameSortKey::makeAll(made);
    FolderViewPreferences preferences;
    preferences.sort = c.sort;
    preferences.ascending = c.ascending;
    QStringList names;
    for (size_t index : DisplayOrder::sort(made, keys, preferences, c.filter))
        names << made[index].id().section(QLatin1Char(':'), 1, 1) + QLatin1Char('=') + made[index].name;
    if (entries)
        *entries = made;
    return names;
}

// Gives the expected strings the same type as the result of order(), so that EXPECT_EQ can compare
// the two and print both lists when they differ.
QStringList expectedNames(const OrderCase& c)
{
    // "2=a.txt": the item at listing position 2, named a.txt.
    QStringList names;
    for (const QString& name : c.expected)
        names << name;
    return names;
}

TEST(DisplayOrder, SortsByTheTable)
{
    const double day = 86400;
    // Descending reverses the whole comparison, ties included: with a.txt and b.txt on the same
    // date, ascending gives a then b, descending b then a. Names differing only in case compare
    // equal, so they stay in listing order both ways. Folders stay ahead of files in either
    // direction, and a kind filter drops them too, since their kind is folder. The long names
    // share 40 characters and differ only from the 41st, so a comparison that stopped at 32 would
    // call them equal.
    const std::vector<OrderCase> cases = {
        {"descending by name keeps folders first, each group reversed",
         {{"b.txt"}, {"Alpha", true}, {"a.txt"}, {"Beta", true}},
         FileSort::name, false, std::nullopt, {"3=Beta", "1=Alpha", "0=b.txt", "2=a.txt"}},
        {"equal dates ascending in name order",
         {{"b.txt", false, false, day}, {"a.txt", false, false, day}, {"c.txt", false, false, 2 * day}},
         FileSort::modified, true, std::nullopt, {"1=a.txt", "0=b.txt", "2=c.txt"}},
        {"equal dates descending reversed",
         {{"b.txt", false, false, day}, {"a.txt", false, false, day}, {"c.txt", false, false, 2 * day}},
         FileSort::modified, false, std::nullopt, {"2=c.txt", "0=b.txt", "1=a.txt"}},
        {"an undated file first ascending",
         {{"dated", false, false, 5.0}, {"undated"}},
         FileSort::modified, true, std::nullopt, {"1=undated", "0=dated"}},
        {"by kind archive < audio < document, a package among files",
         {{"doc.pdf", false, false, {}, 0, FileKind::document},
          {"App.app", false, true, {}, 0, FileKind::installer},
          {"song.mp3", false, false, {}, 0, FileKind::audio},
          {"Folder", true},
          {"z.zip", false, false, {}, 0, FileKind::archive}},
         FileSort::kind, true, std::nullopt, {"3=Folder", "4=z.zip", "2=song.mp3", "0=doc.pdf", "1=App.app"}},
        {"numbers by value", {{"file10"}, {"file2"}}, FileSort::name, true, std::nullopt, {"1=file2", "0=file10"}},
        {"case-only differences keep listing order ascending", {{"a.txt"}, {"A.txt"}}, FileSort::name, true,
         std::nullopt, {"0=a.txt", "1=A.txt"}},
        {"case-only differences keep listing order descending", {{"a.txt"}, {"A.txt"}}, FileSort::name, false,
         std::nullopt, {"0=a.txt", "1=A.txt"}},
        {"by size, ties by name", {{"b", false, false, {}, 10}, {"a", false, false, {}, 10}, {"c", false, false, {}, 1}},
         FileSort::size, true, std::nullopt, {"2=c", "1=a", "0=b"}},
        {"a kind filter leaves other kinds out",
         {{"a.png", false, false, {}, 0, FileKind::image}, {"b.pdf", false, false, {}, 0, FileKind::document},
          {"Sub", true}},
         FileSort::name, true, FileKind(FileKind::image), {"0=a.png"}},
        {"non-ASCII names sort with the others",
         {{"zeta"}, {"Émile"}, {"alpha"}},
         FileSort::name, true, std::nullopt, {"2=alpha", "1=Émile", "0=zeta"}},
        {"long names that differ past their first 32 characters",
         {{"quarterly-report-of-the-northern-region-b.txt"}, {"quarterly-report-of-the-northern-region-a.txt"},
          {"q.txt"}},
         FileSort::name, true, std::nullopt,
         {"2=q.txt", "1=quarterly-report-of-the-northern-region-a.txt",
          "0=quarterly-report-of-the-northern-region-b.txt"}},
        {"long names numbered by value",
         {{"quarterly-report-of-the-northern-region-10"}, {"quarterly-report-of-the-northern-region-9"}},
         FileSort::name, true, std::nullopt,
         {"1=quarterly-report-of-the-northern-region-9", "0=quarterly-report-of-the-northern-region-10"}},
        {"long names among non-ASCII ones",
         {{"quarterly-report-of-the-northern-region-b"}, {"Émile"}, {"quarterly-report-of-the-northern-region-a"}},
         FileSort::name, false, std::nullopt,
         {"0=quarterly-report-of-the-northern-region-b", "2=quarterly-report-of-the-northern-region-a", "1=Émile"}},
    };
    for (const OrderCase& c : cases)
        EXPECT_EQ(order(c), expectedNames(c)) << c.label;
}

// A large folder is sorted in parts that are merged; the order is still the one stable sort
// gives, entries that compare equal (same size, same name, folders among files) kept in
// listing order, in both directions.
TEST(DisplayOrder, ALargeListKeepsTheStableOrder)
{
    std::vector<FileEntry> entries;
    // The 50000 items have only 13 names and 5 sizes, 65 pairs in all, so each pair recurs
    // hundreds of times. Items 1 and 66, for example, are both "n7" with size 1, and 1 must come
    // before 66 in both directions.
    for (int i = 0; i < 50000; ++i) {
        // The temporary byte array lives until the end of this declaration, long enough for Item
        // to copy the name out of it.
        const Item item(QStringLiteral("n%1").arg((i * 7) % 13).toUtf8().constData(), i % 97 == 0, false, {},
                        qint64((i * 31) % 5));
        entries.push_back(makeEntry(item, i));
    }
    const std::vector<NameSortKey> keys = NameSortKey::makeAll(entries);
    for (const bool ascending : {true, false}) {
        std::vector<size_t> expected(entries.size());
        std::iota(expected.begin(), expected.end(), size_t(0));
        // The reference order, written out apart from DisplayOrder so that an error there is not
        // repeated here. It uses the same keys, so only the ordering is under test, not how keys
        // are made.
        std::stable_sort(expected.begin(), expected.end(), [&](size_t a, size_t b) {
            // Decided before the direction is looked at, so folders come first when descending as
            // well.
            if (entries[a].isNavigable() != entries[b].isNavigable())
                return entries[a].isNavigable();
            int comparison = entries[a].size < entries[b].size ? -1 : (entries[b].size < entries[a].size ? 1 : 0);
            if (comparison == 0)
                comparison = NameSortKey::compare(keys[a], keys[b]);
            // Equal items give false in both directions, so the stable sort leaves them in listing
            // order. Reversing the ascending result instead would turn each run of ties around.
            return ascending ? comparison < 0 : comparison > 0;
        });
        FolderViewPreferences preferences;
        preferences.sort = FileSort::size;
        preferences.ascending = ascending;
        // Compares the indices themselves, so two tied items that changed places fail the test
        // although their names and sizes look the same.
        EXPECT_EQ(DisplayOrder::sort(entries, keys, preferences, std::nullopt), expected)
            << (ascending ? "ascending" : "descending");
    }
}

// Keys are copied and moved as lists grow and updates replace them: a copy or a moved key,
// short, long or collated, compares as its source did.
TEST(NameSortKey, CopiesAndMovesCompareAsTheirSource)
{
    const QStringList names = {QStringLiteral("b.txt"), QStringLiteral("quarterly-report-of-the-northern-region-a"),
                               QStringLiteral("Émile"), QStringLiteral("quarterly-report-of-the-northern-region-10"),
                               QStringLiteral("a.txt")};
    std::vector<NameSortKey> source;
    for (const QString& name : names)
        source.push_back(NameSortKey::make(name));
    // Done before the first comparison and before any copy is taken, so the source and its copies
    // all start from the same state.
    for (size_t i = 0; i < source.size(); ++i)
        source[i].completeCollated(names[int(i)]);
    // Compares each key with each key, itself included, row by row: 5 names give 25 results.
    // Results are matched by place, so a list must hold its keys in the source's order to give the
    // same table.
    const auto comparisons = [](const std::vector<NameSortKey>& keys) {
        std::vector<int> table;
        for (const NameSortKey& a : keys)
            for (const NameSortKey& b : keys)
                table.push_back(NameSortKey::compare(a, b));
        return table;
    };
    const std::vector<int> expected = comparisons(source);

    std::vector<NameSortKey> copied = source;
    EXPECT_EQ(comparisons(copied), expected) << "copied";
    // Moving the vector hands over its storage without moving single keys; those moves are tested
    // further down.
    std::vector<NameSortKey> moved = std::move(copied);
    EXPECT_EQ(comparisons(moved), expected) << "moved list";
    // Filled with other long keys first, so that the assignments below must replace contents a key
    // already holds.
    std::vector<NameSortKey> assigned(source.size(), NameSortKey::make(QStringLiteral("a-long-name-that-is-replaced-by-the-copied-key")));
    // Shifted by one place: with five keys, assigned receives source keys 1, 2, 3, 4, 0.
    for (size_t i = 0; i < source.size(); ++i)
        assigned[i] = source[(i + 1) % source.size()];
    // Over reverse iterators this turns the list one place to the right, so 1, 2, 3, 4, 0 becomes
    // 0, 1, 2, 3, 4 and the table can be compared again. It also moves keys about within the list.
    std::rotate(assigned.rbegin(), assigned.rbegin() + 1, assigned.rend());
    EXPECT_EQ(comparisons(assigned), expected) << "copy-assigned over other keys";
    std::vector<NameSortKey> elementwise;
    // Takes each key out of moved, which must not be read after this loop.
    for (NameSortKey& key : moved)
        elementwise.push_back(std::move(key));
    EXPECT_EQ(comparisons(elementwise), expected) << "moved one by one";
    // The tables show only how keys rank against each other, so the bytes are compared as well.
    for (size_t i = 0; i < source.size(); ++i)
        EXPECT_EQ(elementwise[i].bytes(), source[i].bytes()) << names[int(i)].toStdString();
}

// An in-place update's merged order is the order a full sort of the changed list gives, for
// each key and direction, with and without a kind filter, and each shown item's previous
// place is found by id (an item read again included).
TEST(DisplayOrder, AMergedUpdateEqualsAFullSort)
{
    const std::vector<FileKind> kinds = {FileKind::image, FileKind::document, FileKind::other};
    // Many ties: names repeat, sizes and dates take few values, some items are folders.
    const auto item = [&](int i) {
        const QByteArray name = QStringLiteral("n%1%2").arg((i * 7) % 23).arg(i % 3 == 0 ? QString() : QStringLiteral(".x")).toUtf8();
        return Item(name.constData(), i % 17 == 0, false, i % 5 == 0 ? std::nullopt : std::optional<double>(double(i % 4)),
                    qint64((i * 31) % 6), kinds[size_t(i) % kinds.size()]);
    };
    std::vector<FileEntry> listed;
    for (int i = 0; i < 600; ++i)
        listed.push_back(makeEntry(item(i), i));
    const std::vector<NameSortKey> listedKeys = NameSortKey::makeAll(listed);

    // Dropped: every 7th and the first and last; read again with new values: every 11th
    // (same id, at the end); new: a few, some equal to kept ones.
    std::vector<size_t> removed;
    std::vector<FileEntry> entries;
    std::vector<FileEntry> added;
    for (size_t i = 0; i < listed.size(); ++i) {
        // Index 7 is dropped only; 11 and 77 are dropped and read again, as is 0; 599 is dropped
        // only for being last. The walk goes upwards, so removed is in ascending order and the
        // kept entries stay in listing order.
        if (i % 7 == 0 || i % 11 == 0 || i + 1 == listed.size()) {
            removed.push_back(i);
            if (i % 11 == 0) {
                // The copy keeps the id, by which the merge must find the item's previous place.
                // Its date, 7, is one that no listed item has, since those go from 0 to 3, so
                // sorting by date has to move it.
                FileEntry again = listed[i];
                again.size += 3;
                again.modifiedAt = Date{7};
                added.push_back(again);
            }
        } else {
            entries.push_back(listed[i]);
        }
    }
    // The indices from 1000 give new ids, while the values repeat those of listed items. The entry
    // for i = 1 equals the kept item 13 in all but its id, so the merge must put the kept one
    // first, as a stable sort does.
    for (int i = 0; i < 40; ++i)
        added.push_back(makeEntry(item(i * 13), 1000 + i));
    const std::vector<NameSortKey> addedKeys = NameSortKey::makeAll(added);
    // The changed list is the kept entries followed by the added ones. The merge gets keys for the
    // added part alone and takes the others from the old listing.
    entries.insert(entries.end(), added.begin(), added.end());
    // Used only by the full sort that the merge is measured against.
    std::vector<NameSortKey> keys = NameSortKey::makeAll(entries);

    for (const FileSort sort : {FileSort::name, FileSort::modified, FileSort::size, FileSort::kind}) {
        for (const bool ascending : {true, false}) {
            for (const std::optional<FileKind> filter : {std::optional<FileKind>(), std::optional<FileKind>(FileKind::image)}) {
                FolderViewPreferences preferences;
                preferences.sort = sort;
                preferences.ascending = ascending;
                const std::string label = std::to_string(int(sort)) + (ascending ? " ascending" : " descending")
                                          + (filter ? " images" : " all");
                // Made again for each combination, since the merge starts from an order with the
                // same sort, direction and filter.
                const std::vector<size_t> previous = DisplayOrder::sort(listed, listedKeys, preferences, filter);
                const std::optional<DisplayOrder::Merged> merged = DisplayOrder::merge(
                    previous, listed, listedKeys, removed, entries, addedKeys, preferences, filter);
                ASSERT_TRUE(merged.has_value()) << label;
                EXPECT_EQ(merged->order, DisplayOrder::sort(entries, keys, preferences, filter)) << label;
                // Stops the test here on a mismatch, because the loop below reads previousAt at
                // each place of the order.
                ASSERT_EQ(merged->previousAt.size(), merged->order.size()) << label;
                for (size_t at = 0; at < merged->order.size(); ++at) {
                    const QString& id = entries[merged->order[at]].id();
                    const auto was = std::find_if(previous.begin(), previous.end(),
                                                  [&](size_t p) { return listed[p].id() == id; });
                    // The place is counted in the previous display order, not in the listing. It
                    // is -1 for an id that was not shown before, as with the entries numbered from
                    // 1000.
                    const std::int32_t expected = was == previous.end() ? -1 : std::int32_t(was - previous.begin());
                    ASSERT_EQ(merged->previousAt[at], expected) << label << " at " << at;
                }
            }
        }
    }
}

// Names of both kinds of key are left to a full sort (comparing them would complete keys that
// another thread may read); a change of nothing keeps the order.
TEST(DisplayOrder, AMergeRefusesMixedKeysAndKeepsAnUnchangedOrder)
{
    std::vector<FileEntry> listed = {makeEntry(Item("b"), 0), makeEntry(Item("a"), 1)};
    const std::vector<NameSortKey> listedKeys = NameSortKey::makeAll(listed);
    const FolderViewPreferences preferences;
    const std::vector<size_t> previous = DisplayOrder::sort(listed, listedKeys, preferences, std::nullopt);
    const std::optional<DisplayOrder::Merged> same =
        DisplayOrder::merge(previous, listed, listedKeys, {}, listed, {}, preferences, std::nullopt);
    ASSERT_TRUE(same.has_value());
    EXPECT_EQ(same->order, previous);
    // These are display places, not listing indices: even if the order is {1, 0}, an unchanged
    // list gives {0, 1}.
    EXPECT_EQ(same->previousAt, (std::vector<std::int32_t>{0, 1}));

    std::vector<FileEntry> entries = listed;
    entries.push_back(makeEntry(Item("Émile"), 2));
    const std::vector<NameSortKey> addedKeys = NameSortKey::makeAll(std::vector<FileEntry>{entries.back()});
    const std::optional<DisplayOrder::Merged> mixed =
        DisplayOrder::merge(previous, listed, listedKeys, {}, entries, addedKeys, preferences, std::nullopt);
    // The test asks the keys which kind they are instead of assuming it. Different kinds must make
    // the merge decline with no value; equal kinds must give the order of a full sort.
    if (listedKeys[0].hasBytes() != addedKeys[0].hasBytes()) {
        EXPECT_FALSE(mixed.has_value());
    } else {
        ASSERT_TRUE(mixed.has_value());
        EXPECT_EQ(mixed->order, DisplayOrder::sort(entries, NameSortKey::makeAll(entries), preferences, std::nullopt));
    }
}

} // namespace
} // namespace dozi
