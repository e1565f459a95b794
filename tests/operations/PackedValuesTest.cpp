#include "operations/FileFingerprint.h"
#include "operations/PackedText.h"
#include "operations/PackedUrl.h"
#include "operations/SharedOptional.h"

#include "common/FileUrl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

using namespace dozi;

namespace {

const QString digest = QStringLiteral("3d706fb9a9e934b200ae4cfe2b39cbd48ca1adfa611f383c12d645a531f1b959");

} // namespace

// Every text comes back exactly, whichever form it is kept in, and equal texts are equal
// packed however they were made.
TEST(PackedTextTest, KeepsEveryTextExactly)
{
    const QString texts[] = {
        QString(),
        digest,
        digest.toUpper(),                  // not lower-case hex: kept as it stands
        digest.left(63),                   // odd length
        QStringLiteral("2049:1234567"),
        QStringLiteral("caf\u00e9"),       // Latin-1
        QStringLiteral("\u65e5\u672c"),    // beyond Latin-1
        QString(QChar(0xDC80)) + QStringLiteral("x"),  // a lone surrogate
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        const PackedText packed(text);
        EXPECT_EQ(packed.toString(), text);
        EXPECT_EQ(packed.size(), text.size());
        EXPECT_TRUE(packed == text);
        const bool latin1 = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x100; });
        QByteArray bytes;
        EXPECT_EQ(packed.appendLatin1(bytes), latin1);
        if (latin1) {
            EXPECT_EQ(bytes, text.toLatin1());
            EXPECT_EQ(PackedText::fromLatin1(bytes), packed);
        } else {
            EXPECT_TRUE(bytes.isEmpty());
        }
    }
    EXPECT_EQ(PackedText::fromLatin1(digest.toLatin1()), PackedText(digest));
    EXPECT_EQ(PackedText::fromHexBytes(QByteArray::fromHex(digest.toLatin1())), PackedText(digest));
    EXPECT_FALSE(PackedText(digest) == PackedText(digest.toUpper()));
    EXPECT_FALSE(PackedText(QStringLiteral("ab")) == PackedText(QStringLiteral("abab")));
    EXPECT_TRUE(PackedText(QString()) == PackedText(QStringLiteral("")));
}

TEST(PackedTextTest, AResultsEqualTextsBecomeItsSourcesStorage)
{
    FileFingerprint before{QStringLiteral("2049:1"), digest, digest, digest, 10, FileFingerprint::kindText(QLatin1StringView("file"))};
    FileFingerprint after = before;
    after.identity = QStringLiteral("2050:7");
    after.contentDigest = PackedText(digest);  // equal, separate storage
    after.metadataDigest = PackedText(digest.toUpper());
    after.shareTextsWith(before);
    EXPECT_TRUE(after.contentDigest.isSharedWith(before.contentDigest));
    EXPECT_FALSE(after.metadataDigest.isSharedWith(before.metadataDigest));
    EXPECT_EQ(after.identity, QStringLiteral("2050:7"));
    EXPECT_EQ(after.metadataDigest, digest.toUpper());
    EXPECT_TRUE(FileFingerprint::kindText(QStringLiteral("directory"))
                    .isSharedWith(FileFingerprint::kindText(QLatin1StringView("directory"))));
}

// Names a URL treats specially, bytes that are not UTF-8 and text beyond ASCII all come back
// as the same URL and the same path bytes.
TEST(PackedUrlTest, KeepsFileUrlsExactly)
{
    const QByteArray paths[] = {
        "/home/someone/plain.txt",
        "/home/someone/with space/100% #1?.txt",
        "/home/someone/%41%2F%zz",
        "/home/someone/latin1-\xe9\xff.txt",
        "/home/someone/Fotos \xe2\x80\x93 \xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80.jpg",
        "/home/someone/\xef\xbb\xbf" "bom",
        "/",
    };
    for (const QByteArray& path : paths) {
        SCOPED_TRACE(path.toStdString());
        const QUrl url = fileUrlFromBytes(path);
        const PackedUrl packed(url);
        ASSERT_TRUE(packed.has_value());
        EXPECT_EQ(packed.value(), url);
        EXPECT_EQ(pathBytes(*packed), pathBytes(url));
        EXPECT_EQ(packed->toEncoded(QUrl::FullyEncoded), url.toEncoded(QUrl::FullyEncoded));
        EXPECT_TRUE(packed == url);
        EXPECT_EQ(packed.encodedFileUrl().joined(), url.toEncoded(QUrl::FullyEncoded));
        // Read back from the text the journal stores, it is the same value.
        const std::optional<PackedUrl> read = PackedUrl::fromEncodedFileUrl(url.toEncoded(QUrl::FullyEncoded));
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(*read, packed);
    }
    EXPECT_FALSE(PackedUrl(fileUrl(QStringLiteral("/a/b"))) == PackedUrl(fileUrl(QStringLiteral("/a/c"))));
}

// URLs made one after another in a few folders keep each folder's text once, read back as they
// were made, and outlive the thread whose URLs they share a folder with.
TEST(PackedUrlTest, KeepsTheFolderOfUrlsMadeOneAfterAnotherOnce)
{
    const QString source = QStringLiteral("/home/someone/Pictures/Camera dump 2026/");
    const QString target = QStringLiteral("/home/someone/Backups/Camera dump \u00e9t\u00e9/");
    const auto name = [](int i) { return QStringLiteral("IMG %1 #1?.jpg").arg(i); };
    std::vector<QUrl> urls;
    std::vector<PackedUrl> packed;
    for (int i = 0; i < 4; ++i) {
        for (const QString& folder : {source, target}) {
            urls.push_back(fileUrl(folder + name(i)));
            packed.emplace_back(urls.back());
        }
    }
    // Five other folders in between: the source's text is made again, once.
    for (int i = 0; i < 5; ++i)
        PackedUrl(fileUrl(QStringLiteral("/home/someone/elsewhere/number-%1/x").arg(i)));
    urls.push_back(fileUrl(source + name(9)));
    packed.emplace_back(urls.back());
    urls.push_back(fileUrl(source + name(10)));
    packed.emplace_back(urls.back());

    std::vector<PackedUrl> madeElsewhere;
    std::thread([&] {
        for (const QUrl& url : urls)
            madeElsewhere.emplace_back(url);
    }).join();

    const auto folderText = [](const PackedUrl& url) { return url.encodedFileUrl().folder.data(); };
    EXPECT_NE(folderText(packed[0]), nullptr);
    EXPECT_EQ(folderText(packed[0]), folderText(packed[6]));
    EXPECT_EQ(folderText(packed[1]), folderText(packed[7]));
    EXPECT_NE(folderText(packed[0]), folderText(packed[1]));
    EXPECT_NE(folderText(packed[0]), folderText(packed[8]));
    EXPECT_EQ(folderText(packed[8]), folderText(packed[9]));
    for (size_t i = 0; i < urls.size(); ++i) {
        SCOPED_TRACE(urls[i].toString().toStdString());
        const QByteArray text = urls[i].toEncoded(QUrl::FullyEncoded);
        EXPECT_EQ(packed[i].value(), urls[i]);
        EXPECT_EQ(packed[i].encodedFileUrl().joined(), text);
        EXPECT_TRUE(packed[i] == madeElsewhere[i]);
        EXPECT_FALSE(packed[i] == packed[(i + 2) % packed.size()]);
        const std::optional<PackedUrl> read = PackedUrl::fromEncodedFileUrl(text);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(*read, packed[i]);
        EXPECT_EQ(read->value(), urls[i]);
    }
    // One in a short folder keeps its whole text.
    EXPECT_TRUE(PackedUrl(fileUrl(QStringLiteral("/tmp/a"))).encodedFileUrl().folder.isEmpty());
}

TEST(PackedUrlTest, StandsInForAnOptionalUrl)
{
    // Absent, present but empty, and a URL that is no local file URL (kept whole).
    const PackedUrl absent;
    const PackedUrl empty = QUrl();
    const QUrl web(QStringLiteral("https://example.org/a%20b?q=1#top"));
    const PackedUrl whole = web;
    EXPECT_FALSE(absent.has_value());
    EXPECT_TRUE(empty.has_value());
    EXPECT_FALSE(absent == empty);
    EXPECT_TRUE(absent == std::nullopt);
    EXPECT_TRUE(absent == std::optional<QUrl>());
    EXPECT_EQ(std::optional<QUrl>(empty), std::optional<QUrl>(QUrl()));
    EXPECT_EQ(whole.value(), web);
    EXPECT_TRUE(whole.encodedFileUrl().isEmpty());
    EXPECT_TRUE(whole == std::optional<QUrl>(web));
    EXPECT_EQ(absent.value_or(web), web);

    // A journal text QUrl writes otherwise (lower-case escapes, an escaped letter) reads as
    // the URL it names, written back as QUrl writes it.
    const std::optional<PackedUrl> odd = PackedUrl::fromEncodedFileUrl("file:///home/%41/caf%c3%a9");
    ASSERT_TRUE(odd.has_value());
    const QUrl parsed = QUrl::fromEncoded("file:///home/%41/caf%c3%a9", QUrl::StrictMode);
    EXPECT_EQ(odd->value(), parsed);
    EXPECT_EQ(*odd, PackedUrl(parsed));
    EXPECT_TRUE(PackedUrl::isEncodedPath(odd->encodedFileUrl().joined().sliced(8)));
    EXPECT_FALSE(PackedUrl::fromEncodedFileUrl("file:///a%zz").has_value());
    EXPECT_FALSE(PackedUrl::fromEncodedFileUrl("https://example.org/").has_value());
}

// Copies share one value until one of them is changed, and a change never reaches the others:
// a receipt's fingerprint before is the plan's own until something edits it.
TEST(SharedOptionalTest, CopiesShareUntilOneChanges)
{
    const FileFingerprint planned{QStringLiteral("2049:1"), digest, digest, digest, 10, QStringLiteral("file")};
    SharedOptional<FileFingerprint> plan = planned;
    SharedOptional<FileFingerprint> before = plan;
    EXPECT_TRUE(before.isSharedWith(plan));
    EXPECT_EQ(before, plan);
    EXPECT_EQ(before, planned);

    before.edit().identity = QStringLiteral("2049:2");
    EXPECT_FALSE(before.isSharedWith(plan));
    EXPECT_EQ(plan->identity, QStringLiteral("2049:1"));
    EXPECT_EQ(before->identity, QStringLiteral("2049:2"));
    EXPECT_NE(before, plan);

    // A holder of its own is changed in place.
    SharedOptional<FileFingerprint>* const own = &before;
    const FileFingerprint* const storage = &*before;
    own->edit().byteCount = 11;
    EXPECT_EQ(&*before, storage);

    plan.reset();
    EXPECT_FALSE(plan.has_value());
    EXPECT_EQ(plan, std::nullopt);
    EXPECT_EQ(before->byteCount, 11);
}

// Absent, present and compared as the optional it stands in for.
TEST(SharedOptionalTest, StandsInForAnOptional)
{
    SharedOptional<QString> error;
    EXPECT_FALSE(error);
    EXPECT_EQ(error, std::optional<QString>());
    EXPECT_NE(error, QStringLiteral("Failed."));
    EXPECT_EQ(error.value_or(QStringLiteral("none")), QStringLiteral("none"));
    EXPECT_THROW((void)error.value(), std::bad_optional_access);

    error = QStringLiteral("Failed.");
    EXPECT_EQ(error, QStringLiteral("Failed."));
    EXPECT_EQ(error, std::optional<QString>(QStringLiteral("Failed.")));
    EXPECT_EQ(error.toOptional(), std::optional<QString>(QStringLiteral("Failed.")));

    SharedOptional<QString> other = std::optional<QString>(QStringLiteral("Failed."));
    EXPECT_EQ(error, other);  // equal values in storage of their own
    other = std::nullopt;
    EXPECT_NE(error, other);
    SharedOptional<QString> moved = std::move(error);
    EXPECT_FALSE(error.has_value());
    EXPECT_EQ(moved, QStringLiteral("Failed."));
}
