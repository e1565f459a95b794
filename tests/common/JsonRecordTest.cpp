/*
 * Checks that records turn into JSON text and back without loss, using a small sample record whose
 * fields cover a UUID, an enumeration, a date, a URL and an optional string. encodeRecord and
 * decodeRecord are called on the sample type, which supplies toJson and fromJson built on
 * JsonWriter and JsonReader. The remaining tests pin the text form of UUIDs, the time stamp at the
 * front of time-ordered ones, and which malformed inputs must fail with a JSON error.
 */
#include "common/JsonRecord.h"

#include <QJsonDocument>

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

using namespace dozi;

namespace {

enum class Colour { red, green };

} // namespace

// An explicit specialization has to be declared in a namespace that encloses the template, so the
// unnamed namespace is closed here and reopened below. The names stand in enumerator order: red,
// then green.
template <>
struct dozi::EnumNames<Colour> {
    static constexpr std::array<const char*, 2> names{"red", "green"};
};

namespace {

struct Sample {
    QUuid id;
    Colour colour = Colour::red;
    Date when;
    QUrl where;
    std::optional<QString> note;

    QJsonObject toJson() const
    {
        JsonWriter w;
        w.put("id", id);
        w.put("colour", colour);
        w.put("when", when);
        w.put("where", where);
        w.put("note", note);
        return w.object();
    }
    static Result<Sample> fromJson(const QJsonValue& value)
    {
        // The fields are read one after another with no check between them; the reader keeps any
        // failure until ok() is asked at the end, so a half-filled Sample is never returned.
        JsonReader r(value);
        Sample s;
        s.id = r.uuid("id");
        s.colour = r.enumeration<Colour>("colour");
        s.when = r.date("when");
        s.where = r.url("where");
        s.note = r.optionalString("note");
        if (!r.ok())
            return r.error();
        return s;
    }
};

} // namespace

TEST(JsonRecord, WritesTheConventionalForms)
{
    Sample s;
    s.id = QUuid::fromString(QStringLiteral("{3f2504e0-4f89-11d3-9a0c-0305e82c3301}"));
    s.colour = Colour::green;
    // Doubles of this size lie about 0.00000012 apart, so the digits past the seventh decimal
    // cannot survive; the text below ends in .1234568 and still reads back as the identical
    // double.
    s.when = Date{786297600.123456789};
    s.where = fileUrl(QStringLiteral("/tmp/a b"));
    const QByteArray text = encodeRecord(s);
    const QJsonObject o = QJsonDocument::fromJson(text).object();
    EXPECT_EQ(o.value("id").toString(), QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301"));
    EXPECT_EQ(o.value("colour").toString(), QStringLiteral("green"));
    EXPECT_EQ(o.value("where").toString(), QStringLiteral("file:///tmp/a%20b"));
    // An unset optional leaves its key out altogether instead of writing null.
    EXPECT_FALSE(o.contains("note"));
    EXPECT_TRUE(text.contains("786297600.1234568")) << text.toStdString();

    Result<Sample> back = decodeRecord<Sample>(text);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back->when.sinceReference, s.when.sinceReference);  // no rounding
    EXPECT_EQ(back->id, s.id);
}

TEST(JsonRecord, UuidTextIsTheUpperCaseFormAndReadsBack)
{
    // The nil and all-ones UUIDs are the two extremes of every digit; the random ones fill in
    // between.
    std::vector<QUuid> ids{QUuid(), QUuid::fromString(QStringLiteral("{ffffffff-ffff-ffff-ffff-ffffffffffff}")),
                           QUuid::fromString(QStringLiteral("{3f2504e0-4f89-11d3-9a0c-0305e82c3301}"))};
    for (int i = 0; i < 200; ++i)
        ids.push_back(QUuid::createUuid());
    for (const QUuid& id : ids) {
        const QString text = uuidText(id);
        EXPECT_EQ(text, id.toString(QUuid::WithoutBraces).toUpper());
        EXPECT_EQ(parseUuid(text), std::optional<QUuid>(id)) << text.toStdString();
        EXPECT_EQ(parseUuid(text.toLatin1()), std::optional<QUuid>(id)) << text.toStdString();  // record bytes
    }
    // Rejected are empty text, the braced form, and texts of the right length whose last character
    // is not a hex digit, g being the first letter past f.
    for (const char* bad : {"", "{3f2504e0-4f89-11d3-9a0c-0305e82c3301}", "3f2504e0-4f89-11d3-9a0c-0305e82c330x",
                            "00000000-0000-0000-0000-00000000000g"})
        EXPECT_EQ(parseUuid(QByteArray(bad)), std::nullopt) << bad;
}

TEST(JsonRecord, TimeOrderedUuidsCarryTheirMillisecondAndSortByIt)
{
    // 2026-12-14 12:00:00.123 UTC: 1,797,249,600,123 ms = 0x01A2_746C_8A7B.
    const Date at = Date::fromUnixSeconds(1797249600.1234);
    const QUuid id = timeOrderedUuid(at);
    // The 48-bit millisecond count fills the first twelve hex digits, and the 7 after it is the
    // version. The extra 0.4 ms of the input is dropped.
    EXPECT_TRUE(uuidText(id).startsWith(QStringLiteral("01A2746C-8A7B-7"))) << uuidText(id).toStdString();
    EXPECT_EQ(id.variant(), QUuid::DCE);
    EXPECT_NE(timeOrderedUuid(at), id);  // the rest stays random

    // Key order (the text's) follows the time, across every digit of the stamp.
    std::vector<QString> texts;
    // Neighbouring moments need different stamps: with equal ones the random rest would decide the
    // order.
    for (const double seconds : {0.001, 1.0, 255.999, 4096.5, 1700000000.0, 1797249600.123, 1797249600.124, 4102444800.0})
        texts.push_back(uuidText(timeOrderedUuid(Date::fromUnixSeconds(seconds))));
    EXPECT_TRUE(std::is_sorted(texts.begin(), texts.end()));

    // A moment the stamp cannot hold is written as zero, never as a wrapped number.
    for (const double seconds : {-1.0, 1e300, std::nan("")})
        EXPECT_TRUE(uuidText(timeOrderedUuid(Date::fromUnixSeconds(seconds))).startsWith(QStringLiteral("00000000-0000-7")));
}

TEST(JsonRecord, RejectsMissingOrMistypedFieldsAndIgnoresUnknownOnes)
{
    const QByteArray good = R"({"id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","colour":"red","when":1.5,"where":"file:///a","extra":[1]})";
    EXPECT_TRUE(decodeRecord<Sample>(good).ok());
    // An explicit null for the optional field is accepted like an absent one.
    EXPECT_TRUE(decodeRecord<Sample>(R"({"id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","colour":"red","when":1.5,"where":"file:///a","note":null})").ok());

    // The first six each spoil one field of an otherwise accepted record, the optional note
    // included; the last two are an array and cut-off JSON.
    const char* bad[] = {
        R"({"colour":"red","when":1.5,"where":"file:///a"})",
        R"({"id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","colour":"blue","when":1.5,"where":"file:///a"})",
        R"({"id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","colour":"red","when":"1.5","where":"file:///a"})",
        R"({"id":"not-a-uuid","colour":"red","when":1.5,"where":"file:///a"})",
        R"({"id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","colour":"red","when":1.5,"where":"a/b"})",
        R"({"id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","colour":"red","when":1.5,"where":"file:///a","note":5})",
        R"([1,2])",
        R"({"id":)",
    };
    for (const char* text : bad) {
        Result<Sample> result = decodeRecord<Sample>(QByteArray(text));
        EXPECT_FALSE(result.ok()) << text;
        // EXPECT_FALSE does not end the test, so the error is read only when there is one.
        if (!result.ok()) {
            EXPECT_EQ(result.error().domain(), Error::Domain::json);
        }
    }
}
