/*
 * Checks a list of file entries that is stored in blocks and shares them between copies. Each
 * entry is numbered through its size, so the contents of a list can be compared as plain numbers.
 * The tests cover updates that reuse the untouched leading blocks, copies that stay independent
 * when one is changed, and appending across block boundaries.
 */
#include "state/window/FolderEntries.h"

#include "common/FileUrl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

namespace dozi {
namespace {

// The number goes into the id, the name and the size; the size is what the tests read back to tell
// which entry stands where.
FileEntry numbered(size_t n)
{
    const QString name = QStringLiteral("f-%1").arg(n);
    return FileEntry(QStringLiteral("1:%1:/fixture/%2").arg(n).arg(name), fileUrl(QStringLiteral("/fixture/") + name),
                     name, false, false, false, qint64(n), std::nullopt, std::nullopt, FileKind::other,
                     FileAvailability::local, {}, true, false);
}

// The end is not included, so equal bounds give an empty list, which the cases that add nothing
// rely on.
std::vector<FileEntry> numberedRange(size_t first, size_t end)
{
    std::vector<FileEntry> entries;
    for (size_t n = first; n < end; ++n)
        entries.push_back(numbered(n));
    return entries;
}

std::vector<qint64> sizes(const FolderEntries& entries)
{
    std::vector<qint64> out;
    for (const FileEntry& entry : entries)
        out.push_back(entry.size);
    return out;
}

constexpr size_t block = FolderEntries::blockSize;

TEST(FolderEntries, AnUpdateSharesTheBlocksBeforeItsFirstChange)
{
    // Three full blocks and a fourth holding 10 entries, so the last index is 3 * block + 9.
    const FolderEntries listed(numberedRange(0, 3 * block + 10));
    const struct {
        const char* label;
        std::vector<size_t> removed;
        size_t added;
        size_t sharedBlocks;
        bool removesAll = false;
    } cases[] = {
        {"only added", {}, 5, 3},
        {"the last entry read again", {3 * block + 9}, 1, 3},
        {"a change in the second block", {block + 7, 3 * block}, 2, 1},
        {"the first entry gone", {0}, 0, 0},
        {"everything gone", {}, 0, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<size_t> removed = c.removed;
        if (c.removesAll) {
            removed.resize(listed.size());
            std::iota(removed.begin(), removed.end(), size_t(0));
        }
        const FolderEntries updated =
            FolderEntries::keptThenAdded(listed, removed, numberedRange(10'000, 10'000 + c.added));

        std::vector<qint64> expected;
        // The binary search needs the removed indices in ascending order, as the cases list them.
        for (size_t i = 0; i < listed.size(); ++i)
            if (!std::binary_search(removed.begin(), removed.end(), i))
                expected.push_back(qint64(i));
        for (size_t n = 0; n < c.added; ++n)
            expected.push_back(qint64(10'000 + n));
        EXPECT_EQ(sizes(updated), expected);
        size_t shared = 0;
        // Counts shared blocks from the front and stops at the first that is not. With everything
        // gone there is no block left, and sharesBlock must answer false for the loop to end.
        while (updated.sharesBlock(listed, shared))
            ++shared;
        EXPECT_EQ(shared, c.sharedBlocks);
    }
    EXPECT_EQ(listed.size(), 3 * block + 10) << "the listed entries stay as they were";
    EXPECT_EQ(listed.back().size, qint64(3 * block + 9));
}

TEST(FolderEntries, ACopyIsNotChangedThroughTheOther)
{
    FolderEntries first(numberedRange(0, block + 3));
    const FolderEntries second = first;
    // Index 2 lies in the first block and the new entry goes into the second, which holds 3, so
    // the two changes test a block each.
    first.replace(2, numbered(500'000));
    first.push_back(numbered(600'000));
    EXPECT_EQ(first[2].size, 500'000);
    EXPECT_EQ(first.back().size, 600'000);
    EXPECT_EQ(second[2].size, 2);
    EXPECT_EQ(second.size(), block + 3);
    EXPECT_EQ(second.back().size, qint64(block + 2));
    EXPECT_FALSE(first.sharesBlock(second, 0)) << "copied before an entry of it was replaced";
    EXPECT_FALSE(first.sharesBlock(second, 1)) << "copied before it grew";
}

TEST(FolderEntries, AppendKeepsOrderWhateverTheBoundary)
{
    // The list to append to is empty, part of a block, exactly one block, or one entry over.
    for (const size_t head : {size_t(0), size_t(7), block, block + 1}) {
        SCOPED_TRACE(head);
        FolderEntries list(numberedRange(0, head));
        FolderEntries tail(numberedRange(head, head + block + 5));
        const FolderEntries kept = tail;  // the tail's blocks are shared, so they are copied, not moved
        list.append(std::move(tail));
        std::vector<qint64> expected(head + block + 5);
        std::iota(expected.begin(), expected.end(), qint64(0));
        EXPECT_EQ(sizes(list), expected);
        EXPECT_EQ(kept.size(), block + 5);
        EXPECT_EQ(kept.front().size, qint64(head));
        EXPECT_TRUE(tail.empty());
    }
}

} // namespace
} // namespace dozi
