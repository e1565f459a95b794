/*
 * Checks the record form of the folder view settings in both directions: encodeRecord writes a
 * fixed JSON text, and decodeRecord reads it back or fails. The enumerations appear in that text
 * by their case names, so the last test pins down those names and their order as well.
 */
#include "model/FolderViewPreferences.h"

#include <gtest/gtest.h>

using namespace dozi;

TEST(FolderViewPreferences, DefaultsEncodeAsTheFixedRecord)
{
    const FolderViewPreferences defaults;
    // Alphabetical key order is the encoder's; the values are the fixed forms.
    EXPECT_EQ(encodeRecord(defaults),
              QByteArray(R"({"ascending":true,"grouping":"none","iconSize":120,"showHidden":false,"sort":"name","view":"grid"})"));

    // The keys stand here in another order than the encoder writes them, so decoding must go by
    // key and not by position.
    Result<FolderViewPreferences> read = decodeRecord<FolderViewPreferences>(
        R"({"view":"grid","sort":"name","ascending":true,"grouping":"none","showHidden":false,"iconSize":120})");
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read->view, BrowserViewMode::grid);
    EXPECT_EQ(read->iconSize, 120);
}

TEST(FolderViewPreferences, RoundTripsEveryField)
{
    FolderViewPreferences p;
    p.view = BrowserViewMode::gallery;
    p.sort = FileSort::kind;
    p.ascending = false;
    p.grouping = FileGrouping::date;
    p.showHidden = true;
    // Like the other values set here, this differs from its default, so a field lost on the way
    // would show. 88.5 has an exact binary form, which allows the plain equality check after the
    // trip through text.
    p.iconSize = 88.5;
    const QByteArray text = encodeRecord(p);
    EXPECT_EQ(text, QByteArray(R"({"ascending":false,"grouping":"date","iconSize":88.5,"showHidden":true,"sort":"kind","view":"gallery"})"));
    Result<FolderViewPreferences> back = decodeRecord<FolderViewPreferences>(text);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back->view, p.view);
    EXPECT_EQ(back->sort, p.sort);
    EXPECT_EQ(back->ascending, p.ascending);
    EXPECT_EQ(back->grouping, p.grouping);
    EXPECT_EQ(back->showHidden, p.showHidden);
    EXPECT_EQ(back->iconSize, p.iconSize);
}

TEST(FolderViewPreferences, EveryKeyIsRequiredAndEnumerationsMustNameACase)
{
    // The first and last rows each lack one key. Two use a word from the wrong enumeration: date
    // is a grouping but not a sort, size is a sort but not a grouping. The rest have a wrong
    // letter case or a wrong JSON type, such as a quoted 120.
    const char* bad[] = {
        R"({"view":"grid","sort":"name","ascending":true,"grouping":"none","showHidden":false})",
        R"({"view":"grid","sort":"date","ascending":true,"grouping":"none","showHidden":false,"iconSize":120})",
        R"({"view":"Grid","sort":"name","ascending":true,"grouping":"none","showHidden":false,"iconSize":120})",
        R"({"view":"grid","sort":"name","ascending":true,"grouping":"size","showHidden":false,"iconSize":120})",
        R"({"view":"grid","sort":"name","ascending":"yes","grouping":"none","showHidden":false,"iconSize":120})",
        R"({"view":"grid","sort":"name","ascending":true,"grouping":"none","showHidden":null,"iconSize":120})",
        R"({"view":"grid","sort":"name","ascending":true,"grouping":"none","showHidden":false,"iconSize":"120"})",
        R"({"sort":"name","ascending":true,"grouping":"none","showHidden":false,"iconSize":120})",
    };
    for (const char* text : bad)
        EXPECT_FALSE(decodeRecord<FolderViewPreferences>(text).ok()) << text;
}

TEST(FolderViewPreferences, EnumerationsListTheirCasesInOrder)
{
    auto names = [](auto cases) {
        QStringList out;
        for (auto c : cases)
            out << caseName(c);
        return out.join(',');
    };
    EXPECT_EQ(names(allCases<BrowserViewMode>()), QStringLiteral("grid,list,columns,gallery"));
    EXPECT_EQ(names(allCases<FileSort>()), QStringLiteral("name,modified,added,size,kind"));
    EXPECT_EQ(names(allCases<FileGrouping>()), QStringLiteral("none,kind,date"));
}
