/*
 * Holds a direct JSON codec for operation receipts to the results of the general encoder and
 * reader, which serve as the reference throughout. Two builders make items and receipts that mix
 * absent, empty and awkward fields, and the tests send them through both routes and compare bytes,
 * values and error texts. Items also pass through a compact record, which must expand to the same
 * text and decode to the same item. Some helpers accept a refusal by the direct codec as a valid
 * answer, so their callers also count or assert direct successes; without that, a codec that
 * refused everything would pass.
 */
#include "operations/ReceiptJsonCodec.h"

#include "common/FileUrl.h"
#include "common/JsonRecord.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

#include <bit>
#include <cmath>
#include <limits>
#include <random>

using namespace dozi;

namespace {

// The direct codec must agree with the general encoder and reader byte for byte and value
// for value, whatever the receipt holds.

FileFingerprint fingerprint(int number, qint64 bytes)
{
    // The number's decimal text is hex encoded and padded on the left to 64 digits, so
    // neighbouring numbers give different digests at the right-hand end. For 12 the bytes are
    // "3132", and digest.right(16) is "0000000000003132". The result is lower-case hex of even
    // length, the shape that can be packed two digits to a byte.
    const QString digest = QString::fromLatin1(QByteArray::number(number).toHex().rightJustified(64, '0'));
    return FileFingerprint{QStringLiteral("2049:%1").arg(number), digest, digest.left(32), digest.right(16), bytes,
                           number % 3 == 0 ? QStringLiteral("directory") : QStringLiteral("file")};
}

// Every item status, optional fields absent and present, names beyond ASCII, text that
// needs escapes, numbers from zero to beyond 2^53.
std::vector<OperationItemResult> variedItems()
{
    const QStringList names{QStringLiteral("plain.txt"),
                            QStringLiteral("Fotos – Sommer/été 😀.jpg"),
                            QStringLiteral("quote \" back\\slash"),
                            QStringLiteral("tab\tnew\nline\x01"),
                            QStringLiteral("日本語のファイル"),
                            QStringLiteral("% and # and ?"),
                            QStringLiteral("del\x7f")};
    // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold: passed through a
    // double it becomes 9007199254740992. 5000000000 does not fit in 32 bits, and -1 brings in the
    // sign.
    const std::vector<qint64> sizes{0, 1, 4096, 9007199254740993LL, -1, 5000000000LL};
    std::vector<OperationItemResult> items;
    // Runs on across statuses instead of starting again, so a shape meets other names and sizes
    // under the next status. Shape 3 has variant 3 and names[3] under the first status, then
    // variant 11 and names[4] under the second, since 11 % 7 is 4.
    int variant = 0;
    for (OperationItemStatus status : allCases<OperationItemStatus>()) {
        for (int shape = 0; shape < 8; ++shape, ++variant) {
            OperationItemResult item;
            // The ids are new on each call, so items from two calls never compare equal. A test
            // has to encode and compare the same item object.
            item.id = QUuid::createUuid();
            item.status = status;
            const QString name = names[variant % names.size()];
            // The low three bits of shape switch source, destination and the pair of fingerprints
            // independently, which covers all eight combinations. Shape 5, binary 101, has a
            // source and fingerprints but no destination.
            if (shape & 1)
                item.source = fileUrl(QStringLiteral("/home/someone/") + name);
            if (shape & 2)
                item.destination = fileUrl(QStringLiteral("/media/backup/") + name);
            if (shape & 4) {
                item.before = fingerprint(variant, sizes[variant % sizes.size()]);
                item.after = fingerprint(variant + 1, sizes[(variant + 1) % sizes.size()]);
            }
            if (shape == 3 || shape == 6)
                item.error = QStringLiteral("“%1” couldn’t be moved.").arg(name);
            // An empty text is assigned here, while shapes 0, 1, 2, 4 and 7 leave the error unset.
            // Shape 2 below does the same for tags with an empty list. Both codecs have to keep
            // "present but empty" apart from "absent".
            if (shape == 5)
                item.error = QString();
            if (shape == 2 || shape == 7)
                item.originalTags = shape == 2 ? QStringList{} : QStringList{QStringLiteral("Red"), name};
            if (shape == 4 || shape == 7)
                item.recoveryURL = fileUrl(QStringLiteral("/home/someone/.local/share/Trash/files/") + name);
            if (shape == 5 || shape == 7)
                item.stagingURL = fileUrl(QStringLiteral("/media/backup/.dozi-staging-1/") + name);
            // Shape 6 has no source from the bits above, so this is its only one. The bytes E9 FF
            // are not valid UTF-8, so the path is built from bytes: a QString could not carry them
            // unchanged.
            if (shape == 6)
                item.source = fileUrlFromBytes(QByteArray("/home/someone/latin1-\xe9\xff.txt"));
            items.push_back(std::move(item));
        }
    }
    return items;
}

std::vector<OperationReceipt> variedReceipts()
{
    const std::vector<OperationItemResult> items = variedItems();
    const std::vector<double> dates{0.0, 800000000.0, 800000000.5, 787654321.123456789, -3.25, 1e-7, 1e21, 0.1 + 0.2};
    std::vector<OperationReceipt> receipts;
    // One counter drives all the choices below through different remainders, so the optional
    // fields do not come and go together. For n = 9 the start is dates[1], there is no completion
    // date (9 % 3 is 0), the message is "Copied 9 items." and two items follow, taken from index
    // 45 onwards, wrapped at the end of the list.
    size_t n = 0;
    for (OperationKind kind : allCases<OperationKind>()) {
        for (OperationStatus status : allCases<OperationStatus>()) {
            OperationReceipt receipt;
            receipt.id = QUuid::createUuid();
            receipt.kind = kind;
            receipt.status = status;
            receipt.startedAt = Date{dates[n % dates.size()]};
            if (n % 3 != 0)
                receipt.completedAt = Date{dates[(n + 3) % dates.size()]};
            if (n % 4 == 1)
                receipt.message = QStringLiteral("Copied %1 items.").arg(n);
            if (n % 4 == 2)
                receipt.message = QStringLiteral("“Été” – stopped\n");
            // When n is a multiple of 7 the receipt has no items at all, which checks how an empty
            // list is written.
            for (size_t i = 0; i < n % 7; ++i)
                receipt.items.push_back(items[(n * 5 + i) % items.size()]);
            receipts.push_back(std::move(receipt));
            ++n;
        }
    }
    // One receipt with every item.
    OperationReceipt all;
    all.id = QUuid::createUuid();
    all.startedAt = Date{1.5};
    for (const OperationItemResult& item : items)
        all.items.push_back(item);
    receipts.push_back(std::move(all));
    return receipts;
}

// The general reader decides what is right, including whether the bytes are refused and with which
// error text. The ASSERT must come before the values are looked at, because a result that is not
// ok has none to dereference. It leaves only this helper, so a caller's loop goes on to its next
// case.
void expectSameDecoding(const QByteArray& bytes)
{
    const Result<OperationItemResult> direct = ReceiptJsonCodec::decodeItem(bytes);
    const Result<OperationItemResult> general = decodeRecord<OperationItemResult>(bytes);
    ASSERT_EQ(direct.ok(), general.ok()) << bytes.toStdString();
    if (general.ok())
        EXPECT_EQ(*direct, *general) << bytes.toStdString();
    else
        EXPECT_EQ(direct.error().text(), general.error().text()) << bytes.toStdString();
}

// The reference text is made from a QJsonObject, which keeps its keys sorted. The direct writer
// therefore has to give its fields in alphabetical order, and a new field must go in at its sorted
// place or the bytes differ.
TEST(ReceiptJsonCodecTest, WritesWhatTheGeneralEncoderWrites)
{
    for (const OperationReceipt& receipt : variedReceipts()) {
        QByteArray direct;
        ReceiptJsonCodec::appendReceipt(direct, receipt);
        EXPECT_EQ(direct.toStdString(), encodeDocument(receipt.toJson()).toStdString());
    }
    for (const OperationItemResult& item : variedItems())
        EXPECT_EQ(ReceiptJsonCodec::encodeItem(item).toStdString(), encodeRecord(item).toStdString());
}

TEST(ReceiptJsonCodecTest, WritesNumbersAsTheGeneralEncoderDoes)
{
    // 9223372036854775808 is 2^63, one more than a qint64 can hold, while its negative still fits,
    // so a whole number may be converted to an integer only after a range check.
    // 4611686018427387904.5 is rounded to 2^62 as a double. Infinity and NaN have no JSON number,
    // and the general encoder's output is what counts for them.
    const double cases[] = {0.0, -0.0, 1.0, 123456789.0, 1e15, 1e16, 1e17, 9223372036854775808.0, -9223372036854775808.0, 4611686018427387904.5, 2.5e-5, 1.0 / 3.0,
                            std::numeric_limits<double>::max(), std::numeric_limits<double>::denorm_min(),
                            std::numeric_limits<double>::infinity(), std::nan("")};
    const auto expectSame = [](double value) {
        OperationReceipt receipt;
        receipt.startedAt = Date{value};
        // The negated value goes into the second date, so one call checks both signs. For 0.0 that
        // is also a check of -0.0.
        receipt.completedAt = Date{-value};
        QByteArray direct;
        ReceiptJsonCodec::appendReceipt(direct, receipt);
        EXPECT_EQ(direct.toStdString(), encodeDocument(receipt.toJson()).toStdString()) << value;
    };
    for (double value : cases)
        expectSame(value);
    // Dates as they come (whole, halves, fractions of every length) and the edges where the
    // text changes between fixed and exponent form.
    const double edges[] = {1e-3, std::nextafter(1e-3, 0.0), 1e-4, 1e15, std::nextafter(1e15, 0.0), 999999999999999.9,
                            123456789012345.6, 0.1, 0.0123, 1.0 + 1e-15};
    for (double value : edges)
        expectSame(value);
    // The seed is fixed, so with the same standard library a failure comes back with the same
    // values on the next run.
    std::mt19937_64 random(81);
    for (int i = 0; i < 3000; ++i) {
        const double date = std::uniform_real_distribution<double>(-4e9, 4e9)(random);
        // Drawing the exponent rather than the number spreads the values evenly over the
        // magnitudes from 1e-5 to 1e17. A uniform draw over that range would almost never give a
        // small number.
        const double scale = std::pow(10.0, std::uniform_real_distribution<double>(-5.0, 17.0)(random));
        // From one date come the full fraction, the whole number, the nearest half and the nearest
        // thousandth: 123.4567 gives 123.4567, 123, 123.5 and 123.457.
        for (double value : {date, std::round(date), std::round(date * 2) / 2, std::round(date * 1000) / 1000, scale})
            expectSame(value);
    }
}

TEST(ReceiptJsonCodecTest, CompactDigestsExpandToTheirTextAtEveryLength)
{
    // Digests are kept as packed hex: every length around the sixteen-byte steps of the
    // expansion, with every digit in every place.
    const char digits[] = "0123456789abcdef";
    // The step is two because packed hex needs whole bytes, each made of two digits.
    for (int length = 16; length <= 100; length += 2) {
        QString digest;
        // Since 7 and 16 share no factor, any sixteen digits in a row hold each hex digit once,
        // and the length shifts where the pattern starts. Length 16 begins "07e5" and length 18
        // begins "2907", so a digit put in the wrong place changes the text.
        for (int i = 0; i < length; ++i)
            digest.append(QLatin1Char(digits[(i * 7 + length) % 16]));
        OperationItemResult item;
        item.id = QUuid::createUuid();
        item.status = OperationItemStatus::succeeded;
        item.before = FileFingerprint{QStringLiteral("1:2"), digest, digest, digest.left(16), length, QStringLiteral("file")};
        // The digests of one item differ in length, so an expansion that carried a length or
        // position over from one field to the next would show. The byte count is tried with both
        // signs.
        item.after = FileFingerprint{QStringLiteral("1:3"), digest.left(length - 2) + QStringLiteral("fe"),
                                     QStringLiteral("a0"), digest, -length, QStringLiteral("file")};
        const QByteArray record = ReceiptJsonCodec::encodeItemRecord(item);
        ASSERT_TRUE(ReceiptJsonCodec::isCompactRecord(record)) << length;
        // The bracket is there before the call to show that expandCompact appends to the buffer
        // and leaves what it already holds.
        QByteArray text = "[";
        ASSERT_TRUE(ReceiptJsonCodec::expandCompact(text, ReceiptJsonCodec::compactOfRecord(record))) << length;
        EXPECT_EQ(text.toStdString(), "[" + encodeRecord(item).toStdString()) << length;
    }
}

TEST(ReceiptJsonCodecTest, ReadsWhatTheGeneralReaderReads)
{
    for (const OperationItemResult& item : variedItems()) {
        const QByteArray bytes = encodeRecord(item);
        const Result<OperationItemResult> direct = ReceiptJsonCodec::decodeItem(bytes);
        // expectSameDecoding is content when both readers refuse a text, so success is asked for
        // separately here: what the general encoder writes must be readable.
        ASSERT_TRUE(direct.ok()) << bytes.toStdString();
        expectSameDecoding(bytes);
    }
}

TEST(ReceiptJsonCodecTest, OddAndDamagedRecordsReadAsTheGeneralReaderReadsThem)
{
    const QByteArray id = "\"id\":\"0A1B2C3D-0000-4000-8000-00000000000A\"";
    // The digits "12" stand next to each other only in byteCount (the identity has "1:2"), so the
    // replace calls below change just that number. They work on a copy because replace edits the
    // array in place.
    const QByteArray fp = R"({"byteCount":12,"contentDigest":"a","identity":"1:2","kind":"file","metadataDigest":"m","stateDigest":"s"})";
    // No expected outcome is listed, since a text may be accepted or refused as long as both
    // readers agree. The cases cover spacing, unknown, repeated and missing keys, forms of UUID,
    // nulls, wrong types, invalid UTF-8 and texts cut short or continued. Among the numbers,
    // 123456789012345678 fits a qint64 but not a double exactly, and the one with 23 nines fits
    // neither.
    const std::vector<QByteArray> cases{
        "{" + id + ",\"status\":\"succeeded\"}",
        "{ " + id + " , \"status\" : \"succeeded\" }",
        "{" + id + ",\"status\":\"succeeded\",\"extra\":[1,{\"a\":null}]}",
        "{" + id + ",\"status\":\"succeeded\",\"status\":\"failed\"}",
        "{" + id + ",\"status\":\"nonsense\"}",
        "{" + id + "}",
        "{\"status\":\"pending\"}",
        "{\"id\":\"not-a-uuid\",\"status\":\"pending\"}",
        "{\"id\":\"{0a1b2c3d-0000-4000-8000-00000000000a}\",\"status\":\"pending\"}",
        "{\"id\":\"0a1b2c3d-0000-4000-8000-00000000000a\",\"status\":\"pending\"}",
        "{" + id + ",\"status\":\"pending\",\"source\":null,\"error\":null}",
        "{" + id + ",\"status\":\"pending\",\"source\":\"relative/path\"}",
        "{" + id + ",\"status\":\"pending\",\"source\":\"http://host/x\"}",
        "{" + id + ",\"status\":\"pending\",\"source\":\"\"}",
        "{" + id + ",\"status\":\"pending\",\"source\":\"file:///a%20b/\\u00e9\"}",
        "{" + id + ",\"status\":\"pending\",\"source\":\"file:///caf\xc3\xa9\"}",
        "{" + id + ",\"status\":\"pending\",\"error\":\"bad \xff byte\"}",
        "{" + id + ",\"status\":\"pending\",\"error\":\"\"}",
        "{" + id + ",\"status\":\"pending\",\"error\":42}",
        "{" + id + ",\"status\":\"pending\",\"originalTags\":[]}",
        "{" + id + ",\"status\":\"pending\",\"originalTags\":[\"a\",1]}",
        "{" + id + ",\"status\":\"pending\",\"originalTags\":\"a\"}",
        "{" + id + ",\"status\":\"pending\",\"before\":" + fp + "}",
        "{" + id + ",\"status\":\"pending\",\"before\":" + QByteArray(fp).replace("12", "12.5") + "}",
        "{" + id + ",\"status\":\"pending\",\"before\":" + QByteArray(fp).replace("12", "1e3") + "}",
        "{" + id + ",\"status\":\"pending\",\"before\":" + QByteArray(fp).replace("12", "012") + "}",
        "{" + id + ",\"status\":\"pending\",\"before\":" + QByteArray(fp).replace("12", "-0") + "}",
        "{" + id + ",\"status\":\"pending\",\"before\":" + QByteArray(fp).replace("12", "123456789012345678") + "}",
        "{" + id + ",\"status\":\"pending\",\"before\":" + QByteArray(fp).replace("12", "99999999999999999999999") + "}",
        "{" + id + ",\"status\":\"pending\",\"before\":" + QByteArray(fp).replace(",\"kind\":\"file\"", "") + "}",
        "{" + id + ",\"status\":\"pending\",\"after\":{}}",
        "{" + id + ",\"status\":\"pending\",\"after\":null}",
        "{" + id + ",\"status\":\"succeeded\"}trailing",
        "{" + id + ",\"status\":\"succeeded\"",
        "[1,2]",
        "\"text\"",
        "",
        "{}",
    };
    for (const QByteArray& bytes : cases)
        expectSameDecoding(bytes);
}

// A text taken as the stored form is kept compact and printed again from that: the compact
// form must give back the very bytes and decode to the item the full reader gives, and that
// item must write the same bytes too.
void expectStoredFormRoundTrips(const QByteArray& bytes)
{
    // The buffer starts with a marker because compactStored appends. On a refusal the marker must
    // be all that is left, so a caller may go on using its buffer, and isStoredForm must refuse
    // the same bytes. On success the four marker bytes are taken off before the compact form is
    // used.
    QByteArray compact = "kept";
    if (!ReceiptJsonCodec::compactStored(bytes, compact)) {
        EXPECT_EQ(compact, "kept");
        EXPECT_FALSE(ReceiptJsonCodec::isStoredForm(bytes));
        return;
    }
    EXPECT_TRUE(ReceiptJsonCodec::isStoredForm(bytes));
    compact.remove(0, 4);
    QByteArray expanded = "[";
    ReceiptJsonCodec::expandCompact(expanded, compact);
    EXPECT_EQ(expanded.toStdString(), "[" + bytes.toStdString());
    const Result<OperationItemResult> general = decodeRecord<OperationItemResult>(bytes);
    ASSERT_TRUE(general.ok()) << bytes.toStdString();
    EXPECT_EQ(ReceiptJsonCodec::decodeCompact(compact), *general) << bytes.toStdString();
    // Closes the circle: an accepted text is the one and only spelling of its item, so writing the
    // decoded item again gives the same bytes.
    EXPECT_EQ(ReceiptJsonCodec::encodeItem(*general).toStdString(), bytes.toStdString());
}

TEST(ReceiptJsonCodecTest, StoredFormIsExactlyWhatTheWriterWrites)
{
    int stored = 0;
    for (const OperationItemResult& item : variedItems()) {
        const QByteArray bytes = ReceiptJsonCodec::encodeItem(item);
        // The helper returns quietly for a text that is not in the stored form, so the accepted
        // ones are counted to show that the round trip really ran.
        stored += ReceiptJsonCodec::isStoredForm(bytes) ? 1 : 0;
        expectStoredFormRoundTrips(bytes);
    }
    EXPECT_GT(stored, 0);

    // Every byte escaped and literal in a path, and escapes QUrl might rewrite.
    const QByteArray id = "\"id\":\"0A1B2C3D-0000-4000-8000-00000000000A\"";
    const auto withSource = [&](const QByteArray& url) {
        return "{" + id + ",\"source\":\"" + url + "\",\"status\":\"pending\"}";
    };
    for (int c = 0; c < 256; ++c) {
        // Padding gives two digits for small values: 10 becomes "A", then "0A", and the path holds
        // "%0A". The lower-case spelling and the bare byte follow, and the helper only demands
        // that whatever is accepted comes back exactly.
        const QByteArray escaped = "%" + QByteArray::number(c, 16).toUpper().rightJustified(2, '0');
        expectStoredFormRoundTrips(withSource("file:///a" + escaped + "b"));
        expectStoredFormRoundTrips(withSource("file:///a" + escaped.toLower() + "b"));
        expectStoredFormRoundTrips(withSource("file:///a" + QByteArray(1, char(c)) + "b"));
    }
    // Every byte at every place of the words a long text is checked in: only printable ASCII
    // without quote or backslash is a text the writer leaves as it stands.
    for (int c = 0; c < 256; ++c) {
        const bool plain = c >= 0x20 && c < 0x7f && c != '"' && c != '\\';
        // Seventeen characters are two groups of eight and one left over, so the changed byte also
        // lands in the remainder after the last full group.
        for (int at = 0; at < 17; ++at) {
            QByteArray text(17, 'x');
            text[at] = char(c);
            const QByteArray bytes = "{\"error\":\"" + text + "\"," + id + ",\"status\":\"failed\"}";
            EXPECT_EQ(ReceiptJsonCodec::isStoredForm(bytes), plain) << c << " at " << at;
            expectStoredFormRoundTrips(bytes);
        }
    }
    for (const QByteArray& url : {QByteArray("file:///%C3%A9t%C3%A9/x"), QByteArray("file:///%E9%FF"),
                                  QByteArray("file:///a/../b//c"), QByteArray("file:///a%2Fb"), QByteArray("file:///%")})
        expectStoredFormRoundTrips(withSource(url));
    EXPECT_TRUE(ReceiptJsonCodec::isStoredForm(withSource("file:///home/a%20b/%C3%A9.txt")));
    // Texts that look like digests, or nearly: packed or kept as they are, always given back.
    for (const QByteArray& digest : {QByteArray("0123456789abcdef0123456789abcdef"), QByteArray("0123456789ABCDEF"),
                                     QByteArray("0123456789abcde"), QByteArray("00000000000000000"),
                                     QByteArray(300, 'f'), QByteArray("")}) {
        // The same text is put into two digests, the identity and a tag, as packing must not
        // depend on what a field usually holds. Lower-case hex of even length can be halved, 300
        // digits to 150 bytes. Upper-case or odd-length text cannot be packed that way without
        // losing its exact spelling.
        const QByteArray print = R"({"byteCount":-7,"contentDigest":")" + digest + R"(","identity":")" + digest
            + R"(","kind":"file","metadataDigest":"","stateDigest":")" + digest + R"("})";
        const QByteArray bytes = "{\"after\":" + print + "," + id + ",\"originalTags\":[\"" + digest
            + "\",\"Red\"],\"status\":\"failed\"}";
        EXPECT_TRUE(ReceiptJsonCodec::isStoredForm(bytes)) << bytes.toStdString();
        expectStoredFormRoundTrips(bytes);
    }

    // Texts any reader accepts but the writer never gives are not the stored form.
    const QByteArray fp =
        R"({"byteCount":12,"contentDigest":"a","identity":"1:2","kind":"file","metadataDigest":"m","stateDigest":"s"})";
    // Shows that the unchanged fingerprint is accepted, so the refusals of "-0" and "012" below
    // come from the number and not from the rest of the record.
    EXPECT_TRUE(ReceiptJsonCodec::isStoredForm("{\"before\":" + fp + "," + id + ",\"status\":\"pending\"}"));
    for (const QByteArray& bytes : std::vector<QByteArray>{
             "{\"status\":\"pending\"," + id + "}",
             "{ " + id + ",\"status\":\"pending\"}",
             "{" + id + ",\"status\":\"pending\"} ",
             QByteArray("{\"id\":\"0a1b2c3d-0000-4000-8000-00000000000a\",\"status\":\"pending\"}"),
             withSource("file:///a%41b"),
             withSource("file:///a%c3%a9"),
             withSource("file://host/a"),
             "{\"before\":" + QByteArray(fp).replace("12", "-0") + "," + id + ",\"status\":\"pending\"}",
             "{\"before\":" + QByteArray(fp).replace("12", "012") + "," + id + ",\"status\":\"pending\"}",
             "{" + id + ",\"status\":\"nonsense\"}",
             "{" + id + ",\"error\":\"a\\\"b\",\"status\":\"pending\"}",
         })
        EXPECT_FALSE(ReceiptJsonCodec::isStoredForm(bytes)) << bytes.toStdString();
}

} // namespace

namespace dozi {
namespace {

// What the general reader makes of a receipt record that names its item count.
std::optional<std::pair<OperationReceipt, double>> generalHead(const QByteArray& bytes)
{
    Result<QJsonValue> document = decodeDocument(bytes);
    if (!document.ok() || !document->isObject())
        return std::nullopt;
    QJsonObject object = document->toObject();
    // take removes the count from the object as well as returning it, and gives an undefined value
    // when the key is missing. The empty items array then stands in for the list, replacing any
    // "items" the record already had, so that the ordinary receipt reader can read the rest.
    const QJsonValue count = object.take(QStringLiteral("itemRecords"));
    object.insert(QStringLiteral("items"), QJsonArray());
    Result<OperationReceipt> receipt = OperationReceipt::fromJson(object);
    if (!receipt.ok() || count.isUndefined())
        return std::nullopt;
    // A count that is not a number, such as the text "3", becomes -1 here.
    return std::pair(std::move(receipt).value(), count.toDouble(-1));
}

// Read directly, a record gives exactly what the general reader gives.
bool expectSameHead(const QByteArray& bytes)
{
    // An empty result means that the direct reader leaves the record to the general one. That is
    // no failure, and the return value tells the caller which way it went. Once the direct reader
    // does accept, the general reader must accept too and give the same receipt and count.
    const std::optional<ReceiptJsonCodec::ReceiptHead> direct = ReceiptJsonCodec::decodeReceiptHead(bytes, "itemRecords");
    if (!direct)
        return false;
    const auto general = generalHead(bytes);
    EXPECT_TRUE(general) << bytes.toStdString();
    if (general) {
        EXPECT_EQ(direct->receipt, general->first) << bytes.toStdString();
        EXPECT_EQ(double(direct->count), general->second) << bytes.toStdString();
        // Dates to the very bit (equal doubles may still differ in sign).
        const auto bits = [](const std::optional<Date>& date) {
            // 0.0 and -0.0 compare equal but differ in their sign bit, so the bits are compared. A
            // missing date counts as 1, the bits of the smallest positive double, which keeps it
            // apart from a date of zero, whose bits are 0.
            return date ? std::bit_cast<quint64>(date->sinceReference) : quint64(1);
        };
        EXPECT_EQ(bits(direct->receipt.startedAt), bits(general->first.startedAt)) << bytes.toStdString();
        EXPECT_EQ(bits(direct->receipt.completedAt), bits(general->first.completedAt)) << bytes.toStdString();
    }
    return true;
}

// A compact record is taken as it was written when it would expand to a text in the stored
// form. That check works on the compact bytes alone, so it must agree with expanding them and
// checking the text: for every byte of a record changed to every value, and every length.
TEST(ReceiptJsonCodecTest, ACompactRecordIsStoredExactlyWhenItsTextIs)
{
    // Gives an empty text when everything agrees, otherwise the first length or byte where it does
    // not, which the test then prints.
    const auto agreesForAll = [](const QByteArray& compact) {
        const auto expected = [](const QByteArray& bytes) {
            QByteArray text;
            return ReceiptJsonCodec::expandCompact(text, bytes) && ReceiptJsonCodec::isStoredForm(text);
        };
        // The check alone, and the check made while the text is written, which must then be
        // the text expandCompact writes.
        const auto agrees = [&](const QByteArray& bytes) {
            const bool stored = expected(bytes);
            if (ReceiptJsonCodec::isStoredCompact(bytes) != stored)
                return false;
            // expandStoredCompact writes through a bare pointer and cannot enlarge the array, so
            // the room is reserved beforehand from expandedBound. That bound depends on the size
            // alone and so has to hold for damaged bytes as well. A negative length means refusal,
            // and what is in the buffer then is not looked at.
            QByteArray written(ReceiptJsonCodec::expandedBound(bytes.size()), '\0');
            const qsizetype length = ReceiptJsonCodec::expandStoredCompact(written.data(), bytes);
            if ((length >= 0) != stored)
                return false;
            QByteArray text;
            return !stored || (ReceiptJsonCodec::expandCompact(text, bytes) && written.left(length) == text);
        };
        // For a record of 50 bytes this tries each cut from 0 to 49, the whole record, and 51
        // bytes with a zero byte added, as leftover bytes must be judged alike by all the checks.
        for (qsizetype size = 0; size <= compact.size() + 1; ++size) {
            const QByteArray cut = compact.left(size) + (size > compact.size() ? QByteArray(1, '\0') : QByteArray());
            if (!agrees(cut))
                return "length " + std::to_string(size);
        }
        for (qsizetype at = 0; at < compact.size(); ++at) {
            // A fresh copy for each place keeps the changes apart: only one byte differs from the
            // valid record at a time.
            QByteArray changed = compact;
            for (int c = 0; c < 256; ++c) {
                changed[at] = char(c);
                if (!agrees(changed))
                    return "byte " + std::to_string(at) + " = " + std::to_string(c);
            }
        }
        return std::string();
    };
    int compacts = 0;
    std::vector<OperationItemResult> items = variedItems();
    // A number kept as hex when changed, and a text full of the bytes a path keeps literal.
    OperationItemResult odd = items.front();
    odd.before = fingerprint(3, 1234);
    odd.originalTags = QStringList{QStringLiteral("a"), QString()};
    // Twenty lower-case hex digits in the error field: text that could pass for a digest in a
    // place meant for a message.
    odd.error = QStringLiteral("0123456789abcdef0123");
    items.push_back(odd);
    for (size_t i = 0; i < items.size(); ++i) {
        // Each chosen record is checked 256 times for each of its bytes, so only every fifth item
        // is taken, plus the last one, which is the item added above. Steps of five do not line up
        // with the eight shapes: items 0, 5, 10 and 15 have shapes 0, 5, 2 and 7.
        if (i % 5 != 0 && i + 1 != items.size())
            continue;
        const QByteArray record = ReceiptJsonCodec::encodeItemRecord(items[i]);
        if (!ReceiptJsonCodec::isCompactRecord(record))
            continue;
        ++compacts;
        const QByteArray compact = ReceiptJsonCodec::compactOfRecord(record).toByteArray();
        EXPECT_TRUE(ReceiptJsonCodec::isStoredCompact(compact));
        EXPECT_EQ(agreesForAll(compact), "") << ReceiptJsonCodec::encodeItem(items[i]).toStdString();
    }
    EXPECT_GT(compacts, 3);
}

TEST(ReceiptJsonCodecTest, AReceiptRecordReadsDirectlyAsTheGeneralReaderReadsIt)
{
    // Every kind and status, dates of every sort, with and without the optional fields.
    const std::vector<double> dates{Date::now().sinceReference, 0, 0.1, -1.5, 787654321.123456789, 1e-7, 123456789012345.0,
                                    800000000.5};
    int direct = 0;
    for (size_t k = 0; k < EnumNames<OperationKind>::names.size(); ++k) {
        for (size_t s = 0; s < EnumNames<OperationStatus>::names.size(); ++s) {
            for (size_t d = 0; d < dates.size(); ++d) {
                OperationReceipt receipt;
                receipt.id = QUuid::createUuid();
                // The cast holds only while the enum's values count up from zero without gaps, one
                // for each entry in names. The same goes for the status below.
                receipt.kind = static_cast<OperationKind>(k);
                receipt.status = static_cast<OperationStatus>(s);
                receipt.startedAt = Date{dates[d]};
                if (d % 2 == 0)
                    receipt.completedAt = Date{dates[(d + 3) % dates.size()]};
                if (d % 3 != 0)
                    receipt.message = d % 3 == 1 ? QStringLiteral("Copied 20 items.") : QStringLiteral("“Été” stopped.");
                QJsonObject object = receipt.toJson();
                // Turns a full receipt into a record that names its item count: the list goes out
                // and a number takes its place, from 0 for the first date to 7000 for the eighth.
                object.remove(QStringLiteral("items"));
                object.insert(QStringLiteral("itemRecords"), qint64(d * 1000));
                const QByteArray bytes = encodeDocument(object);
                direct += expectSameHead(bytes) ? 1 : 0;
            }
        }
    }
    // A record left to the general reader adds nothing to the count, so this fails if the direct
    // reader never took one.
    EXPECT_GT(direct, 0);

    // Shapes the writer never gives are left to the general reader, or read as it reads them.
    const QByteArray id = R"("id":"0A1B2C3D-0000-4000-8000-00000000000A")";
    const QByteArray tail = R"(,"kind":"copy","startedAt":12.5,"status":"completed"})";
    // The plain record must be read directly. For the variations after it the return value is
    // ignored, because leaving them to the general reader is allowed and only a differing answer
    // is an error.
    EXPECT_TRUE(expectSameHead("{" + id + R"(,"itemRecords":3)" + tail));
    for (const QByteArray& bytes : std::vector<QByteArray>{
             "{" + id + R"(,"itemRecords":-0)" + tail,
             "{" + id + R"(,"itemRecords":3.0)" + tail,
             "{" + id + R"(,"itemRecords":"3")" + tail,
             "{" + id + R"(,"itemRecords":3,"items":[])" + tail,
             "{" + id + R"(,"itemRecords":3,"itemRecords":4)" + tail,
             "{" + id + R"(,"itemRecords":3,"completedAt":null)" + tail,
             "{" + id + R"(,"itemRecords":3,"other":1)" + tail,
             "{" + id + tail,
             "{" + id + R"(,"itemRecords":3)" + QByteArray(tail).replace("12.5", "-0"),
             "{" + id + R"(,"itemRecords":3)" + QByteArray(tail).replace("12.5", "-0.0"),
             "{" + id + R"(,"itemRecords":3)" + QByteArray(tail).replace("12.5", "1e3"),
             "{" + id + R"(,"itemRecords":3)" + QByteArray(tail).replace("12.5", "012"),
             "{" + id + R"(,"itemRecords":3)" + QByteArray(tail).replace("12.5", "12."),
             "{" + id + R"(,"itemRecords":3)" + QByteArray(tail).replace("12.5", "0.30000000000000004441"),
             "{" + id + R"(,"itemRecords":3)" + QByteArray(tail).replace("copy", "nonsense"),
             "{" + id + R"(,"itemRecords":3)" + tail + " ",
             "{ " + id + R"(,"itemRecords":3)" + tail,
         })
        expectSameHead(bytes);
}

} // namespace
} // namespace dozi
