#include "listing/NameSort.h"

#include "listing/DirectoryService.h"

#include "common/FileUrl.h"

#include <QCollator>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

using namespace dozi;

namespace {

FileEntry made(const QString& folder, const QString& name, bool isDirectory)
{
    const QUrl url = childUrl(fileUrl(folder), name);
    return FileEntry(urlPath(url), url, name, isDirectory, false, false, 0, std::nullopt, std::nullopt,
                     FileKind::other, FileAvailability::local, {}, true, false);
}

// Names as a large folder has them: numbered series, case and zero-padding variants that
// compare the same (then ordered by path), prefixes of each other, folders among files.
std::vector<FileEntry> generatedEntries(size_t count, bool withAccents)
{
    std::mt19937 random(7);
    const QStringList stems{"file", "File", "IMG_", "report ", "a", "z", "Report-", "_draft", "(1)", "x.y.z"};
    std::vector<FileEntry> entries;
    for (size_t i = 0; i < count; ++i) {
        QString name = stems.at(int(random() % stems.size()));
        switch (random() % 4) {
        case 0: name += QString::number(random() % 5000); break;
        case 1: name += QStringLiteral("%1").arg(random() % 5000, 6, 10, QLatin1Char('0')); break;
        case 2: name += QString::number(random() % 50) + QStringLiteral(".txt"); break;
        default: name += QStringLiteral(" copy ") + QString::number(random() % 20) + QStringLiteral(" long tail"); break;
        }
        if (withAccents && random() % 50 == 0)
            name += QStringLiteral("é");
        // The same name in different folders compares the same and sorts by path.
        const QString folder = random() % 10 == 0 ? QStringLiteral("/b") : QStringLiteral("/a");
        entries.push_back(made(folder, name, random() % 8 == 0));
    }
    return entries;
}

} // namespace

// Splitting the sort into shares (sorted apart, then merged) gives exactly the order of a
// stable sort by nameOrder, for names that all have cheap keys and for names that do not.
TEST(NameSort, OrderIsTheNameOrderForAnyNumberOfShares)
{
    for (const bool withAccents : {false, true}) {
        const std::vector<FileEntry> entries = generatedEntries(6000, withAccents);
        std::vector<const FileEntry*> pointers;
        for (const FileEntry& entry : entries)
            pointers.push_back(&entry);
        std::vector<size_t> expected(entries.size());
        for (size_t i = 0; i < expected.size(); ++i)
            expected[i] = i;
        std::stable_sort(expected.begin(), expected.end(),
                         [&](size_t a, size_t b) { return DirectoryService::nameOrder(entries[a], entries[b]); });

        for (const size_t shares : {size_t(1), size_t(2), size_t(3), size_t(4), size_t(7), size_t(0)}) {
            const std::vector<size_t> order = NameSort::order(pointers, shares);
            ASSERT_EQ(order.size(), expected.size());
            size_t mismatches = 0;
            for (size_t i = 0; i < order.size() && mismatches < 10; ++i) {
                if (order[i] != expected[i]) {
                    ++mismatches;
                    ADD_FAILURE() << "shares " << shares << (withAccents ? " with accents" : "") << ", at " << i
                                  << ": " << entries[order[i]].id().toStdString() << " instead of "
                                  << entries[expected[i]].id().toStdString();
                }
            }
        }
    }
    EXPECT_TRUE(NameSort::order({}).empty());
}

// The entries themselves come out in that order whatever their count, a few (compared
// pairwise) or more (by keys), names that compare the same included.
TEST(NameSort, SortedEntriesAreInTheNameOrderForAnyCount)
{
    const std::vector<FileEntry> pool = generatedEntries(400, true);
    for (size_t count = 0; count <= 8; ++count) {
        for (size_t start = 0; start + count <= pool.size(); start += 7) {
            std::vector<FileEntry> slice(pool.begin() + ptrdiff_t(start), pool.begin() + ptrdiff_t(start + count));
            slice.push_back(made(QStringLiteral("/b"), slice.empty() ? QStringLiteral("x") : slice.front().name,
                                 false)); // a name that compares the same, elsewhere
            std::vector<FileEntry> expected = slice;
            std::stable_sort(expected.begin(), expected.end(), DirectoryService::nameOrder);
            const std::vector<FileEntry> sorted = NameSort::sorted(slice);
            ASSERT_EQ(sorted.size(), expected.size());
            for (size_t i = 0; i < sorted.size(); ++i)
                ASSERT_EQ(sorted[i].id(), expected[i].id()) << "count " << slice.size() << " from " << start;
        }
    }
}

// Sibling names alone (one folder's subfolders) come in the collator's order, then as plain
// text, whether they all have cheap keys or not.
TEST(NameSort, OrderOfNamesIsTheCollatorOrderThenText)
{
    for (const bool withAccents : {false, true}) {
        std::vector<QString> names;
        for (const FileEntry& entry : generatedEntries(3000, withAccents)) {
            if (std::find(names.begin(), names.end(), entry.name) == names.end())
                names.push_back(entry.name);
        }
        std::vector<size_t> expected(names.size());
        for (size_t i = 0; i < expected.size(); ++i)
            expected[i] = i;
        std::sort(expected.begin(), expected.end(), [&](size_t a, size_t b) {
            const int byName = NameSort::collator().compare(names[a], names[b]);
            return byName != 0 ? byName < 0 : names[a] < names[b];
        });
        const std::vector<size_t> order = NameSort::orderOfNames(names);
        ASSERT_EQ(order.size(), expected.size());
        for (size_t i = 0; i < order.size(); ++i)
            ASSERT_EQ(names[order[i]], names[expected[i]]) << (withAccents ? "with accents, " : "") << "at " << i;
    }
    EXPECT_TRUE(NameSort::orderOfNames({}).empty());
}
