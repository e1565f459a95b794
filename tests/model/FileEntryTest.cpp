/*
 * Checks the value type of a listed item: its JSON record, its id and identity texts, equality and
 * hashing, and its displayed size. sampleEntry and sampleText describe the same item and have to
 * be kept in step. For the decoding tests, withChange edits the sample's JSON object and encodes
 * it again, so that a case can vary one key and leave the rest valid. The equality tests change
 * the open fields in place and build new entries for the id, identity and URL, which are set
 * through the constructor.
 */
#include "model/FileEntry.h"

#include "common/FileUrl.h"
#include "common/JsonRecord.h"
#include "platform/FileIdentity.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <functional>

using namespace dozi;

namespace {

// The dates end in .5 and .25, which binary floating point holds exactly, so they can be compared
// for equality after a trip through text. The name has a space so that the URL needs an escape.
FileEntry sampleEntry()
{
    const QUrl url = fileUrl(QStringLiteral("/home/u/Report 2.pdf"));
    return FileEntry(QStringLiteral("2049:131:/home/u/Report 2.pdf"), url, QStringLiteral("Report 2.pdf"), false, false,
                     false, 1500, Date{786297600.5}, Date{786000000.25}, FileKind::document,
                     FileAvailability::local, {QStringLiteral("Red"), QStringLiteral("Work")}, true, false,
                     QStringLiteral("2049:131"));
}

// The encoder writes keys in alphabetical order; readers do not care about the order.
const QByteArray sampleText =
    R"({"addedAt":786000000.25,"availability":"local","id":"2049:131:/home/u/Report 2.pdf",)"
    R"("isDirectory":false,"isDownloading":false,"isPackage":false,"isSymbolicLink":false,"isWritable":true,)"
    R"("kind":"document","modifiedAt":786297600.5,"name":"Report 2.pdf","resourceIdentity":"2049:131",)"
    R"("size":1500,"tags":["Red","Work"],"url":"file:///home/u/Report%202.pdf"})";

QJsonObject sampleObject() { return sampleEntry().toJson(); }

// The change is made on a fresh object for each call, so cases cannot affect one another.
QByteArray withChange(const std::function<void(QJsonObject&)>& change)
{
    QJsonObject object = sampleObject();
    change(object);
    return encodeDocument(object);
}

} // namespace

TEST(FileEntry, WritesItsRecordAndReadsItBack)
{
    const FileEntry entry = sampleEntry();
    // Compared byte for byte, so key order, number format and the %20 in the URL are all part of
    // what is fixed here.
    EXPECT_EQ(encodeRecord(entry), sampleText);
    Result<FileEntry> back = decodeRecord<FileEntry>(sampleText);
    ASSERT_TRUE(back.ok()) << back.error().text().toStdString();
    EXPECT_EQ(*back, entry);

    // Declaration order with whitespace reads the same.
    const QByteArray declarationOrder = R"({ "id": "2049:131:/home/u/Report 2.pdf", "resourceIdentity": "2049:131",
        "url": "file:///home/u/Report%202.pdf", "name": "Report 2.pdf", "isDirectory": false, "isPackage": false,
        "isSymbolicLink": false, "size": 1500, "modifiedAt": 786297600.5, "addedAt": 786000000.25,
        "kind": "document", "availability": "local", "tags": ["Red", "Work"], "isWritable": true,
        "isDownloading": false, "unknownKey": {"x": 1} })";
    // The extra key holds an object and is ignored, so a record with keys this reader does not
    // know can still be read.
    Result<FileEntry> again = decodeRecord<FileEntry>(declarationOrder);
    ASSERT_TRUE(again.ok()) << again.error().text().toStdString();
    EXPECT_EQ(*again, entry);
}

TEST(FileEntry, OptionalDatesMayBeMissingOrNullEverythingElseIsRequired)
{
    // A missing date and a null one have to give the same result, an empty optional.
    for (const QByteArray& text : {withChange([](QJsonObject& o) { o.remove("modifiedAt"); o.remove("addedAt"); }),
                                   withChange([](QJsonObject& o) { o["modifiedAt"] = QJsonValue::Null; })}) {
        Result<FileEntry> entry = decodeRecord<FileEntry>(text);
        ASSERT_TRUE(entry.ok()) << text.toStdString();
        EXPECT_FALSE(entry->modifiedAt.has_value());
    }
    const QByteArray noDates = withChange([](QJsonObject& o) { o.remove("modifiedAt"); o.remove("addedAt"); });
    // Makes sure the keys really are gone from the text; otherwise the next check would not be
    // testing a missing date.
    EXPECT_FALSE(noDates.contains("modifiedAt"));
    EXPECT_FALSE(decodeRecord<FileEntry>(noDates)->addedAt.has_value());

    // resourceIdentity is required in a record even though the constructor can do without it: the
    // fallback to the id does not apply when reading.
    const QStringList required = {"id", "resourceIdentity", "url", "name", "isDirectory", "isPackage",
                                  "isSymbolicLink", "size", "kind", "availability", "tags", "isWritable",
                                  "isDownloading"};
    for (const QString& key : required) {
        Result<FileEntry> entry = decodeRecord<FileEntry>(withChange([&](QJsonObject& o) { o.remove(key); }));
        EXPECT_FALSE(entry.ok()) << key.toStdString();
    }

    struct Bad { const char* why; std::function<void(QJsonObject&)> change; };
    // Values are not converted to fit: the text "1500" is no size, 1 is no flag, and a kind has to
    // match in case as well.
    const Bad bad[] = {
        {"unknown kind", [](QJsonObject& o) { o["kind"] = "folders"; }},
        {"kind in another case", [](QJsonObject& o) { o["kind"] = "Document"; }},
        {"unknown availability", [](QJsonObject& o) { o["availability"] = "remote"; }},
        {"size as text", [](QJsonObject& o) { o["size"] = "1500"; }},
        {"fractional size", [](QJsonObject& o) { o["size"] = 1.5; }},
        {"date as text", [](QJsonObject& o) { o["modifiedAt"] = "2025-01-01"; }},
        {"tags not a list", [](QJsonObject& o) { o["tags"] = "Red"; }},
        {"relative url", [](QJsonObject& o) { o["url"] = "Report.pdf"; }},
        {"flag as number", [](QJsonObject& o) { o["isWritable"] = 1; }},
    };
    for (const Bad& b : bad)
        EXPECT_FALSE(decodeRecord<FileEntry>(withChange(b.change)).ok()) << b.why;
    // Valid JSON, but a list rather than an object, so it has to fail as a whole.
    EXPECT_FALSE(decodeRecord<FileEntry>("[1,2]").ok());
}

TEST(FileEntry, ResourceIdentityDefaultsToTheId)
{
    // The last constructor argument is left out here, which is what makes the identity fall back
    // to the id.
    const FileEntry entry(FileEntry::unavailableId(fileUrl(QStringLiteral("/a/b"))), fileUrl(QStringLiteral("/a/b")),
                          QStringLiteral("b"), false, false, false, 0, std::nullopt, std::nullopt, FileKind::other,
                          FileAvailability::unavailable, {}, false, false);
    EXPECT_EQ(entry.id(), QStringLiteral("unavailable:/a/b"));
    EXPECT_EQ(entry.resourceIdentity(), entry.id());
}

TEST(FileEntry, IdIsTheIdentityAndThePath)
{
    // A device number with all 64 bits set has to print as 18446744073709551615, not -1. The path
    // in the id stays readable text, with é unescaped although a URL would encode it.
    const QString identity = identityText(0xFFFFFFFFFFFFFFFFull, 42);
    EXPECT_EQ(FileEntry::idText(identity, fileUrl(QStringLiteral("/a/Café"))),
              QStringLiteral("18446744073709551615:42:/a/Café"));
}

TEST(FileEntry, EveryFieldTakesPartInEqualityAndHashing)
{
    const FileEntry base = sampleEntry();
    EXPECT_EQ(base, sampleEntry());
    EXPECT_EQ(qHash(base), qHash(sampleEntry()));

    struct Change { const char* field; std::function<void(FileEntry&)> apply; };
    // Tags compare as a list, so the same two in another order make a different entry. The first
    // date change is a quarter of a second, which must not be rounded away.
    const Change changes[] = {
        {"name", [](FileEntry& e) { e.name = "x"; }},
        {"isDirectory", [](FileEntry& e) { e.isDirectory = true; }},
        {"isPackage", [](FileEntry& e) { e.isPackage = true; }},
        {"isSymbolicLink", [](FileEntry& e) { e.isSymbolicLink = true; }},
        {"size", [](FileEntry& e) { e.size = 1501; }},
        {"modifiedAt", [](FileEntry& e) { e.modifiedAt = Date{786297600.75}; }},
        {"modifiedAt absent", [](FileEntry& e) { e.modifiedAt.reset(); }},
        {"addedAt", [](FileEntry& e) { e.addedAt.reset(); }},
        {"kind", [](FileEntry& e) { e.kind = FileKind::other; }},
        {"availability", [](FileEntry& e) { e.availability = FileAvailability::notDownloaded; }},
        {"tag order", [](FileEntry& e) { e.tags = QStringList{"Work", "Red"}; }},
        {"isWritable", [](FileEntry& e) { e.isWritable = false; }},
        {"isDownloading", [](FileEntry& e) { e.isDownloading = true; }},
    };
    for (const Change& c : changes) {
        FileEntry changed = base;
        c.apply(changed);
        EXPECT_NE(changed, base) << c.field;
        // Unequal values may share a hash in general, so this relies on these particular pairs not
        // colliding. A field left out of the hash would show up as an equal result.
        EXPECT_NE(qHash(changed), qHash(base)) << c.field;
    }
    // The fixed fields: same item values but another id, identity or URL.
    const FileEntry otherId(QStringLiteral("2049:132:/home/u/Report 2.pdf"), base.url(), base.name, false, false, false,
                            1500, base.modifiedAt, base.addedAt, base.kind, base.availability, base.tags, true, false,
                            base.resourceIdentity());
    // Without the last argument the identity becomes the full id instead of "2049:131", and that
    // is the one difference from the base entry.
    const FileEntry otherIdentity(base.id(), base.url(), base.name, false, false, false, 1500, base.modifiedAt,
                                  base.addedAt, base.kind, base.availability, base.tags, true, false);
    const FileEntry otherUrl(base.id(), fileUrl(QStringLiteral("/home/u/Report 3.pdf")), base.name, false, false,
                             false, 1500, base.modifiedAt, base.addedAt, base.kind, base.availability, base.tags,
                             true, false, base.resourceIdentity());
    EXPECT_NE(otherId, base);
    EXPECT_NE(otherIdentity, base);
    EXPECT_NE(otherUrl, base);
}

// A listed entry whose path needs no escape makes its URL from its id when asked; it is the
// same entry, record and hash as one given that URL.
TEST(FileEntry, AnEntryMakingItsUrlFromItsIdIsTheEntryGivenThatUrl)
{
    // Has a hyphen where the other sample has a space, so the path reads the same in the URL as in
    // the id.
    const QString path = QStringLiteral("/home/u/Report-2.pdf");
    // Passing std::nullopt picks the constructor that takes UrlFromId; a URL picks the one that
    // stores it. The other arguments have to stay the same in both branches, or the comparisons
    // below mean nothing.
    const auto made = [&](std::optional<QUrl> url) {
        const QString id = QStringLiteral("2049:131:") + path;
        if (url)
            return FileEntry(id, *url, QStringLiteral("Report-2.pdf"), false, false, false, 1500, Date{786297600.5},
                             std::nullopt, FileKind::document, FileAvailability::local, {}, true, false,
                             QStringLiteral("2049:131"));
        return FileEntry(id, FileEntry::UrlFromId(), QStringLiteral("Report-2.pdf"), false, false, false, 1500,
                         Date{786297600.5}, std::nullopt, FileKind::document, FileAvailability::local, {}, true, false,
                         QStringLiteral("2049:131"));
    };
    const FileEntry fromId = made(std::nullopt);
    const FileEntry given = made(fileUrl(path));
    EXPECT_EQ(fromId.url(), fileUrl(path));
    EXPECT_EQ(fromId.url().toEncoded(), QByteArray("file:///home/u/Report-2.pdf"));
    // Compared in both directions, because either side may be the one whose URL has to be made
    // first.
    EXPECT_EQ(fromId, given);
    EXPECT_EQ(given, fromId);
    EXPECT_EQ(qHash(fromId), qHash(given));
    EXPECT_EQ(encodeRecord(fromId), encodeRecord(given));
    Result<FileEntry> back = decodeRecord<FileEntry>(encodeRecord(fromId));
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, fromId);
    // The ids are the same here and the URLs are not, so equality must not be decided by the id
    // alone.
    EXPECT_NE(made(fileUrl(QStringLiteral("/home/u/Other.pdf"))), fromId);
}

TEST(FileEntry, NavigabilityAndFormattedSize)
{
    // The default locale belongs to the whole process and decides the decimal sign in the size
    // text. It is fixed for the expected strings and set to the system's at the end, so later
    // tests do not run with this one.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    FileEntry entry = sampleEntry();
    EXPECT_FALSE(entry.isNavigable());
    // Units are decimal: 1500 / 1000 gives 1.5 kB, where units of 1024 would give about 1.46.
    EXPECT_EQ(entry.formattedSize(), QStringLiteral("1.5 kB"));

    entry.isDirectory = true;
    EXPECT_TRUE(entry.isNavigable());
    // A plain folder shows this word in place of a number, although its size field still holds
    // 1500.
    EXPECT_EQ(entry.formattedSize(), QStringLiteral("Folder"));

    // A package shows its directory's own size.
    entry.isPackage = true;
    // 4096 / 1000 is 4.096, shown with one decimal as 4.1. The package is still marked as a
    // directory, so the package flag has to win both for the size text and for navigation.
    entry.size = 4096;
    EXPECT_FALSE(entry.isNavigable());
    EXPECT_EQ(entry.formattedSize(), QStringLiteral("4.1 kB"));
    QLocale::setDefault(QLocale::system());
}
