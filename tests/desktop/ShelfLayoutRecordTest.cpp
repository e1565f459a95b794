// The "desktop.shelves" record through a real record store.
#include "desktop/DesktopLayoutPlanner.h"
#include "desktop/ShelfPlacement.h"

#include "listing/QtPrinting.h"
#include "storage/SQLiteStore.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <limits>

namespace dozi::test {
namespace {

// Gives each test its own database in its own temporary folder. googletest builds a new fixture
// object per test, so a record saved by one test cannot be read by the next.
class ShelfLayoutRecordTest : public ::testing::Test {
protected:
    // A failed ASSERT here makes googletest skip the test body, so the tests can use the store
    // without checking the pointer.
    void SetUp() override
    {
        auto opened = SQLiteStore::open(dir.url(QStringLiteral("Dozi.sqlite")));
        ASSERT_TRUE(opened.ok()) << opened.error().text().toStdString();
        store = std::move(opened).value();
    }

    // Writes raw JSON past the encoder, then reads it back through the store. This lets a test
    // present records that encodeShelfLayout would not produce.
    Result<std::vector<ShelfPlacement>> stored(const QByteArray& json)
    {
        // EXPECT and not ASSERT, because an ASSERT returns without a value and does not compile in
        // a function that returns a Result.
        EXPECT_TRUE(store->saveBytes(json, shelfLayoutKey).ok());
        return load();
    }

    Result<std::vector<ShelfPlacement>> load()
    {
        Result<std::optional<QByteArray>> bytes = store->loadBytes(shelfLayoutKey);
        EXPECT_TRUE(bytes.ok() && bytes->has_value());
        // When loading failed or found no record, an empty array is decoded instead of
        // dereferencing a missing value. The expectation above has already marked the test as
        // failed.
        return decodeShelfLayout(bytes.ok() && bytes->has_value() ? **bytes : QByteArray());
    }

    // Declared before the store on purpose: members are destroyed in reverse order, so the store
    // goes before the folder that holds its file.
    TempDir dir;
    std::unique_ptr<SQLiteStore> store;
};

// Serves both as input and as the exact bytes expected from the encoder, so its key order, its
// lack of spaces and its number forms (1.5, -2) matter. Reformatting it breaks the byte comparison
// in the round-trip test.
const char* const image = R"({"kind":"image","displayID":"d1","x":1.5,"y":-2,"width":300,"height":200,"collapsed":true,"iconSize":96})";

TEST_F(ShelfLayoutRecordTest, AFullLayoutRoundTrips)
{
    std::vector<ShelfPlacement> layout = DesktopLayoutPlanner::defaults({DisplayBounds{"main", 0, 0, 1440, 875}});
    // These three fields are moved off their defaults (expanded, icon size 64, display "main"),
    // with a fraction and a non-ASCII name among the new values. A codec that lost one of them
    // would otherwise still return an equal layout.
    layout[2].collapsed = true;
    layout[5].iconSize = 112.5;
    layout[7].displayID = QStringLiteral("Écran 2");
    Result<QByteArray> encoded = encodeShelfLayout(layout);
    ASSERT_TRUE(encoded.ok());
    // Keys are written in field order, not sorted.
    const ShelfPlacement one{FileKind::image, QStringLiteral("d1"), 1.5, -2, 300, 200, true, 96};
    Result<QByteArray> single = encodeShelfLayout({one});
    ASSERT_TRUE(single.ok());
    // Compares bytes, not parsed values, because equal values could hide a changed key order or
    // number format in the stored record.
    EXPECT_EQ(*single, "[" + QByteArray(image) + "]");
    ASSERT_TRUE(store->saveBytes(*encoded, shelfLayoutKey).ok());
    Result<std::vector<ShelfPlacement>> read = load();
    ASSERT_TRUE(read.ok()) << read.error().text().toStdString();
    EXPECT_EQ(*read, layout);

    // Keys in any order, a kind named twice and kinds left out all read.
    const QByteArray reordered
        = R"([{"iconSize":64,"collapsed":false,"height":54,"width":200,"y":0,"x":0,"displayID":"d2","kind":"other"},)"
        + QByteArray(image) + "," + QByteArray(image) + "]";
    // Decoding hands back what the record says, in its order. The repeated image stays twice in
    // the result; dropping later placements of a kind is left to DesktopLayoutPlanner::reflow.
    read = stored(reordered);
    ASSERT_TRUE(read.ok()) << read.error().text().toStdString();
    const ShelfPlacement expectedImage{FileKind::image, QStringLiteral("d1"), 1.5, -2, 300, 200, true, 96};
    EXPECT_EQ(*read, (std::vector<ShelfPlacement>{
                         ShelfPlacement{FileKind::other, QStringLiteral("d2"), 0, 0, 200, 54, false, 64},
                         expectedImage, expectedImage}));
    // An empty array is a valid layout with no placements, not an unreadable record.
    read = stored("[]");
    ASSERT_TRUE(read.ok());
    EXPECT_TRUE(read->empty());
}

// The strict reader, decodeShelfLayout, gives up on the whole record at one bad placement.
// loadShelfLayout, tested further down, instead leaves such a placement out and reports it.
TEST_F(ShelfLayoutRecordTest, OneBadPlacementMakesTheRecordUnreadable)
{
    struct Case {
        const char* name;
        QByteArray json;
        QString key;  // named by the reader's error
    };
    // A good placement put ahead of the bad one in the first three cases, which shows that the
    // readable part is not returned by itself.
    const QByteArray ok = QByteArray(image) + ",";
    // Values are not converted between JSON types: the string "0" is no number for x, and the
    // number 0 is not taken as false for collapsed.
    const std::vector<Case> cases{
        {"no iconSize", "[" + ok + R"({"kind":"folder","displayID":"d","x":0,"y":0,"width":1,"height":1,"collapsed":false}])", "iconSize"},
        {"kind folders", "[" + ok + R"({"kind":"folders","displayID":"d","x":0,"y":0,"width":1,"height":1,"collapsed":false,"iconSize":64}])", "kind"},
        {"a string for x", "[" + ok + R"({"kind":"folder","displayID":"d","x":"0","y":0,"width":1,"height":1,"collapsed":false,"iconSize":64}])", "x"},
        {"a number for collapsed", R"([{"kind":"folder","displayID":"d","x":0,"y":0,"width":1,"height":1,"collapsed":0,"iconSize":64}])", "collapsed"},
        {"null for displayID", R"([{"kind":"folder","displayID":null,"x":0,"y":0,"width":1,"height":1,"collapsed":false,"iconSize":64}])", "displayID"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<std::vector<ShelfPlacement>> read = stored(c.json);
        ASSERT_FALSE(read.ok());
        // The key is looked for with its quotation marks, as a bare "x" could match a letter
        // anywhere in the message.
        EXPECT_TRUE(read.error().text().contains(QStringLiteral("“") + c.key + QStringLiteral("”")))
            << read.error().text().toStdString();
    }
    // The root must be an array and its elements must be objects. A single placement without the
    // surrounding array is refused, even though its fields are valid.
    for (const QByteArray& json : {QByteArray(image), QByteArray("[1]"), QByteArray("{}")}) {
        SCOPED_TRACE(json.toStdString());
        EXPECT_FALSE(stored(json).ok());
    }
}

TEST_F(ShelfLayoutRecordTest, NonFiniteValuesAreRefusedAndAReflowedLayoutAlwaysEncodes)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Every number is NaN or infinite and the display is unknown, so reflow can keep just the kind
    // and the collapsed flag.
    const std::vector<ShelfPlacement> broken{
        ShelfPlacement{FileKind::video, QStringLiteral("gone"), nan, std::numeric_limits<double>::infinity(), nan,
                       -std::numeric_limits<double>::infinity(), false, nan}};
    // JSON has no form for NaN or infinity, so the encoder must report an error instead of writing
    // a record that could not be read back.
    EXPECT_FALSE(encodeShelfLayout(broken).ok());
    const std::vector<ShelfPlacement> repaired
        = DesktopLayoutPlanner::reflow(broken, {DisplayBounds{"main", 0, 0, 1440, 875}});
    // The broken placement is repaired, not dropped. It takes the first default slot: (20, 613) on
    // "main", 341 x 242, icon size 64.
    ASSERT_EQ(repaired.size(), 1u);
    Result<QByteArray> encoded = encodeShelfLayout(repaired);
    ASSERT_TRUE(encoded.ok());
    Result<std::vector<ShelfPlacement>> decoded = decodeShelfLayout(*encoded);
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(*decoded, repaired);
}

// A placement this version cannot read (a kind it does not know, a field missing) is left
// out of the layout and kept byte for byte by every save; a save replaces only the kinds it
// names, so another process's placements stay.
TEST_F(ShelfLayoutRecordTest, SavesChangeTheirOwnKindsAndKeepUnreadablePlacements)
{
    // Well formed apart from its kind, so it is the unknown name alone that makes it unreadable.
    const QByteArray unknownKind = R"({"kind":"hologram","displayID":"d1","x":0,"y":0,"width":1,"height":1,"collapsed":false,"iconSize":64})";
    // The spaces after the colons are deliberate. The encoder writes none, so parsing and writing
    // this placement again would change its bytes and fail the contains check below.
    const QByteArray missing = R"({"kind": "audio", "x": 3})";
    ASSERT_TRUE(store->saveBytes("[" + unknownKind + "," + QByteArray(image) + ",  " + missing + "]", shelfLayoutKey).ok());
    Result<ShelfLayoutRead> read = loadShelfLayout(*store);
    ASSERT_TRUE(read.ok());
    // Loading succeeds with the one readable placement; the flag tells the caller that the record
    // holds more than was returned.
    EXPECT_TRUE(read->someUnreadable);
    ASSERT_EQ(read->placements.size(), 1u);

    ShelfPlacement moved = read->placements.front();
    moved.x = 40;
    // Saving the same kind repeatedly must neither add a second image nor wear away the unreadable
    // entries, so one round would not be enough.
    for (int round = 0; round < 3; ++round)
        ASSERT_TRUE(saveShelfPlacements(*store, {moved}).ok());
    ShelfPlacement other = moved;
    other.kind = FileKind::document;
    // Names only the document kind. The image saved before must survive, as if another process had
    // written it.
    ASSERT_TRUE(saveShelfPlacements(*store, {other}).ok());

    const QByteArray after = **store->loadBytes(shelfLayoutKey);
    EXPECT_TRUE(after.contains(unknownKind)) << after.toStdString();
    EXPECT_TRUE(after.contains(missing)) << after.toStdString();
    read = loadShelfLayout(*store);
    // Four saves leave two readable placements: the image, replaced in its place, and the document
    // added after it.
    ASSERT_EQ(read->placements.size(), 2u);
    EXPECT_EQ(read->placements[0].x, 40);
    EXPECT_EQ(read->placements[1].kind, FileKind::document);

    // A layout cut short is never written over.
    ASSERT_TRUE(store->saveBytes(R"([{"kind":"image","displ)", shelfLayoutKey).ok());
    // With the array cut off there is no telling which placements it held, so the save must fail
    // and leave the stored bytes exactly as they were.
    EXPECT_FALSE(saveShelfPlacements(*store, {moved}).ok());
    EXPECT_EQ(**store->loadBytes(shelfLayoutKey), R"([{"kind":"image","displ)");
}

} // namespace
} // namespace dozi::test
