/*
 * Checks the fixed words and texts of the developer tools, without starting a program. A typed
 * path-bar command becomes an intent to open an editor or a terminal, or nothing; an editor goes
 * to its stored name or JSON value and back; tool errors carry set messages that callers tell
 * apart by case. The last test feeds hand-made git listings to the change counter. The tests share
 * no state and can run in any order.
 */
#include "developer/DeveloperEditor.h"
#include "developer/DeveloperToolError.h"
#include "developer/GitStatusService.h"
#include "developer/PathCommandParser.h"

#include <gtest/gtest.h>

#include <optional>

using namespace dozi;

namespace {

// The literal's bytes, NULs included.
template <size_t N>
QByteArray bytes(const char (&literal)[N])
{
    // Takes the array's size less the terminator, so NULs inside the literal survive. A QByteArray
    // made from the bare pointer would end at the first one.
    return QByteArray(literal, qsizetype(N - 1));
}

} // namespace

TEST(PathCommandParser, AcceptsOnlyTheExactCommands)
{
    using Intent = std::optional<DeveloperPathIntent>;
    const Intent none;
    struct Case {
        const char* text;
        Intent intent;
    };
    // Space around the command is trimmed, including Unicode spaces such as U+2003 and U+2028, but
    // inside it the match is exact: two spaces, another word or a capital letter gives no intent.
    // The editors need the dot, while "terminal" and "warp" work with or without it.
    const Case cases[] = {
        {"  code .\n", DeveloperPathIntent::editor(DeveloperEditor::visualStudioCode)},
        {"\u2003code .\u2028", DeveloperPathIntent::editor(DeveloperEditor::visualStudioCode)},
        {"cursor .", DeveloperPathIntent::editor(DeveloperEditor::cursor)},
        {"xed .", DeveloperPathIntent::editor(DeveloperEditor::xcode)},
        {"zed .", DeveloperPathIntent::editor(DeveloperEditor::zed)},
        {"code", none},
        {"cursor", none},
        {"xed", none},
        {"zed", none},
        {"Code .", none},
        {"code  .", none},
        {"code . x", none},
        {"terminal", DeveloperPathIntent::terminal()},
        {"terminal .", DeveloperPathIntent::terminal()},
        {"Terminal", none},
        {"warp", DeveloperPathIntent::warp()},
        {"warp .", DeveloperPathIntent::warp()},
        {"WARP", none},
        {"", none},
        {"  \n", none},
    };
    // Decoded as UTF-8 because the second case holds characters outside ASCII.
    for (const Case& c : cases)
        EXPECT_EQ(PathCommandParser::parse(QString::fromUtf8(c.text)), c.intent) << c.text;
}

TEST(DeveloperEditor, RawValuesBundleIdentifiersAndJson)
{
    // The order is part of the expectation, not just the set of editors.
    EXPECT_EQ(developerEditor::allCases(), (std::vector<DeveloperEditor>{DeveloperEditor::visualStudioCode,
                                                                          DeveloperEditor::cursor,
                                                                          DeveloperEditor::xcode, DeveloperEditor::zed}));
    EXPECT_EQ(developerEditor::fromRawValue("visualStudioCode"), DeveloperEditor::visualStudioCode);
    // Raw values and bundle identifiers are separate vocabularies; an identifier must not be
    // accepted where a raw value is expected. Matching is also case-sensitive, so "Zed" is
    // refused.
    EXPECT_EQ(developerEditor::fromRawValue("com.microsoft.VSCode"), std::nullopt);
    EXPECT_EQ(developerEditor::fromRawValue("Zed"), std::nullopt);
    EXPECT_EQ(developerEditor::bundleIdentifier(DeveloperEditor::cursor), "com.todesktop.230313mzl4w4u92");
    // Takes each editor through both forms and back, so an editor whose name is written one way
    // and read another fails here.
    for (const DeveloperEditor editor : developerEditor::allCases()) {
        EXPECT_EQ(developerEditor::fromRawValue(developerEditor::rawValue(editor)), editor);
        const Result<DeveloperEditor> decoded = developerEditor::fromJson(developerEditor::toJson(editor));
        ASSERT_TRUE(decoded.ok());
        EXPECT_EQ(decoded.value(), editor);
    }
    EXPECT_FALSE(developerEditor::fromJson(QJsonValue(QStringLiteral("dev.zed.Zed"))).ok());
    // A JSON value of the wrong type gives an error result instead of a default editor.
    EXPECT_FALSE(developerEditor::fromJson(QJsonValue(3)).ok());
}

TEST(DeveloperToolError, TextsAndCases)
{
    // A failed error carries the text it was given; the other cases have fixed texts.
    EXPECT_EQ(DeveloperToolError::failed("x").text(), "x");
    EXPECT_TRUE(DeveloperToolError::is(DeveloperToolError::failed("x"), DeveloperToolError::Case::failed));
    EXPECT_EQ(DeveloperToolError::timedOut().text(), "Git status took too long. Try again when the folder is available.");
    EXPECT_EQ(DeveloperToolError::tooMuchOutput().text(),
              "This repository has too many changes to summarise in the path bar.");
    EXPECT_EQ(DeveloperToolError::invalidLocation().text(), "Choose a readable local folder.");
    EXPECT_TRUE(DeveloperToolError::is(DeveloperToolError::timedOut(), DeveloperToolError::Case::timedOut));
    EXPECT_FALSE(DeveloperToolError::is(DeveloperToolError::timedOut(), DeveloperToolError::Case::tooMuchOutput));
}

TEST(GitStatusService, ChangeCountWalksThePorcelainListingOnce)
{
    struct Case {
        QByteArray listing;
        qint64 count;
    };
    // The last case fixes the order of two rules. The piece after a rename is skipped before its
    // length is looked at: if "ab" were first dropped as too short, " M z" would be taken for the
    // former path and the count would be 1, not 2.
    const Case cases[] = {
        {QByteArray(), 0},
        {bytes(" M a\0?? b\0R  new\0old\0"), 3},
        {bytes("ab\0 M c\0"), 1},               // a piece of 2 bytes is ignored
        {bytes("C  copy\0source\0A  x\0"), 2}, // a copy skips its source
        {bytes(" R x\0former\0\0\0?? y"), 2},  // empty pieces dropped; no final NUL
        {bytes("R  new\0ab\0 M z\0"), 2},      // the former path is skipped whatever its size
    };
    for (const Case& c : cases)
        EXPECT_EQ(GitStatusService::changeCount(c.listing), c.count) << c.listing.toStdString();
}
