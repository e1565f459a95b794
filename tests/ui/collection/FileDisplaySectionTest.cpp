/*
 * Checks how a sorted list of entries is cut into titled sections by kind or by date. Each test
 * builds entries in memory, passes them to the section maker, and turns the result into titles
 * with names, so that a failure prints something readable. Sections hold positions in the list and
 * not entries, which is why the list has to be at hand when they are read. Date tests pass a fixed
 * present moment and time zone, so the result does not depend on when or where they run.
 */
#include "CollectionFixture.h"

#include "ui/collection/FileDisplaySection.h"

#include <gtest/gtest.h>

namespace dozi::test {
namespace {

EntryList listOf(std::vector<FileEntry> entries)
{
    // The display order is the order given: position i shows entry i. It is built before the
    // entries are moved away, while their number can still be read.
    std::vector<size_t> order(entries.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    return EntryList(std::make_shared<const FolderEntries>(std::move(entries)), std::move(order));
}

Date at(const QTimeZone& zone, int year, int month, int day, int hour, int minute, int second)
{
    // The zone is named explicitly, because the same wall-clock time is a different moment in
    // another zone.
    return Date::fromUnixSeconds(QDateTime(QDate(year, month, day), QTime(hour, minute, second), zone).toSecsSinceEpoch());
}

struct Shown {
    QString title;
    QStringList names;
    // Lets whole lists of sections be compared in one expectation, titles, names and order
    // together.
    bool operator==(const Shown&) const = default;
};

void PrintTo(const Shown& shown, std::ostream* out)
{
    *out << shown.title.toStdString() << ": " << shown.names.join(QLatin1Char(',')).toStdString();
}

std::vector<Shown> shown(const EntryList& entries, const std::vector<FileDisplaySection>& sections)
{
    std::vector<Shown> result;
    for (const auto& section : sections) {
        Shown one{section.title, {}};
        // An item is a position in the display list, so it must be looked up in the same list the
        // sections were made from.
        for (const uint32_t item : section.items)
            one.names << entries[item].name;
        result.push_back(one);
    }
    return result;
}

TEST(FileDisplaySection, EmptyInputIsOneUntitledEmptySectionInEveryGrouping)
{
    for (const FileGrouping grouping : {FileGrouping::none, FileGrouping::kind, FileGrouping::date}) {
        const auto sections = FileDisplaySection::make(EntryList(), grouping);
        // No entries still give one section, so a reader of the result finds a first section in
        // every grouping.
        ASSERT_EQ(sections.size(), 1u);
        EXPECT_TRUE(sections[0].title.isEmpty());
        EXPECT_TRUE(sections[0].items.empty());
    }
}

TEST(FileDisplaySection, KindsComeInKindOrderKeepingTheDisplayOrderWithin)
{
    const EntryList entries = listOf({entryNamed("b.png"), entryNamed("zed.txt"), entryNamed("a.png"),
                                      entryNamed("Sub", true), entryNamed("song.mp3")});
    // The images stay b.png, a.png: grouping moves entries between sections but does not sort
    // within one.
    EXPECT_EQ(shown(entries, FileDisplaySection::make(entries, FileGrouping::kind)),
              (std::vector<Shown>{{"Folders", {"Sub"}},
                                  {"Images", {"b.png", "a.png"}},
                                  {"Documents", {"zed.txt"}},
                                  {"Audio", {"song.mp3"}}}));
    EXPECT_EQ(shown(entries, FileDisplaySection::make(entries, FileGrouping::none)),
              (std::vector<Shown>{{"", {"b.png", "zed.txt", "a.png", "Sub", "song.mp3"}}}));
}

TEST(FileDisplaySection, DateBucketsIncludeTheirBoundaries)
{
    const QTimeZone zone("Europe/Paris");
    const QDateTime now(QDate(2026, 6, 15), QTime(12, 0), zone);
    // Today starts at 00:00 on 15 June and takes in the future as well. One second earlier is
    // Yesterday, and 8 June at 00:00, seven days back, still belongs to Previous 7 Days. A real
    // folder goes to Folders whatever its date, a package goes by its date. The third argument is
    // the modification date, the fourth the added date.
    const EntryList entries = listOf({
        entryNamed("midnight.txt", false, std::nullopt, at(zone, 2026, 6, 15, 0, 0, 0)),
        entryNamed("late-yesterday.txt", false, std::nullopt, at(zone, 2026, 6, 14, 23, 59, 59)),
        entryNamed("future.txt", false, at(zone, 2027, 1, 1, 0, 0, 0)),
        entryNamed("ten-days.txt", false, at(zone, 2026, 6, 5, 9, 0, 0)),
        entryNamed("week.txt", false, std::nullopt, at(zone, 2026, 6, 8, 0, 0, 0)),
        entryNamed("undated.txt"),
        entryNamed("old.txt", false, std::nullopt, at(zone, 2025, 1, 1, 0, 0, 0)),
        entryNamed("Tool.app", false, at(zone, 2020, 1, 1, 0, 0, 0), std::nullopt, 0, FileAvailability::local, true),
        entryNamed("Sub", true, at(zone, 2026, 6, 15, 1, 0, 0)),
        // The added date wins over the modification date.
        entryNamed("added-old.txt", false, at(zone, 2026, 6, 15, 8, 0, 0), at(zone, 2026, 5, 1, 0, 0, 0)),
    });
    EXPECT_EQ(shown(entries, FileDisplaySection::make(entries, FileGrouping::date, now, zone)),
              (std::vector<Shown>{{"Folders", {"Sub"}},
                                  {"Today", {"midnight.txt", "future.txt"}},
                                  {"Yesterday", {"late-yesterday.txt"}},
                                  {"Previous 7 Days", {"week.txt"}},
                                  {"Previous 30 Days", {"ten-days.txt"}},
                                  {"Older", {"old.txt", "Tool.app", "added-old.txt"}},
                                  {"Date Unavailable", {"undated.txt"}}}));
    // By kind the package sits in its own kind's section, not with the folders.
    const auto byKind = shown(entries, FileDisplaySection::make(entries, FileGrouping::kind));
    EXPECT_EQ(byKind.front(), (Shown{"Folders", {"Sub"}}));
}

TEST(FileDisplaySection, DaysAcrossAClockChangeStartAtLocalMidnight)
{
    // Berlin moved its clocks forward on 29 March 2026: that day had 23 hours.
    const QTimeZone berlin("Europe/Berlin");
    const QDateTime now(QDate(2026, 3, 30), QTime(10, 0), berlin);
    // Today's midnight minus 24 hours would be 23:00 on 28 March, and the file of 23:30 would
    // wrongly count as Yesterday. In the same way, seven times 24 hours would reach back to 23:00
    // on 22 March and pull week-before.txt into the 7 days. The limits must therefore be counted
    // in calendar days.
    const EntryList entries = listOf({
        entryNamed("start-of-change-day.txt", false, at(berlin, 2026, 3, 29, 0, 0, 0)),
        entryNamed("before-change-day.txt", false, at(berlin, 2026, 3, 28, 23, 30, 0)),
        entryNamed("today.txt", false, at(berlin, 2026, 3, 30, 0, 0, 0)),
        entryNamed("week.txt", false, at(berlin, 2026, 3, 23, 0, 0, 0)),
        entryNamed("week-before.txt", false, at(berlin, 2026, 3, 22, 23, 59, 59)),
    });
    EXPECT_EQ(shown(entries, FileDisplaySection::make(entries, FileGrouping::date, now, berlin)),
              (std::vector<Shown>{{"Today", {"today.txt"}},
                                  {"Yesterday", {"start-of-change-day.txt"}},
                                  {"Previous 7 Days", {"before-change-day.txt", "week.txt"}},
                                  {"Previous 30 Days", {"week-before.txt"}}}));
}

} // namespace
} // namespace dozi::test
