/*
 * Checks how a file's tag names are read from and written to the user.xdg.tags extended attribute,
 * including how failures are reported. Most tests put raw bytes on real files in a temporary
 * folder and compare the decoded names, or write names and inspect the raw bytes. The size limit
 * and the races between size query and read are played by a scripted replacement for the attribute
 * calls, which must be given its answer before a read starts.
 */
#include "listing/FileTagMetadata.h"

#include "common/FileUrl.h"
#include "platform/ExtendedAttributes.h"
#include "support/TempDir.h"

#include "QtPrinting.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/xattr.h>
#include <unistd.h>

using namespace dozi;
using dozi::test::TempDir;

namespace {

const char* const tagsName = "user.xdg.tags";

// Flags of 0 let the call create the attribute or replace it, so one file can serve a whole series
// of values. The length is passed explicitly: no terminating zero is stored, and an empty value
// becomes an attribute of zero length. A failed ASSERT leaves this helper but not the test that
// called it.
void setRaw(const QString& path, const QByteArray& value)
{
    ASSERT_EQ(lsetxattr(path.toUtf8().constData(), tagsName, value.constData(), size_t(value.size()), 0), 0)
        << strerror(errno);
}

// A failed read is recorded as a test failure before the empty list is returned, so an error
// cannot pass for a file without tags. EXPECT is used because ASSERT cannot return from a function
// with a result.
QStringList namesOf(const QString& path)
{
    const Result<QStringList> names = FileTagMetadata::names(fileUrl(path));
    EXPECT_TRUE(names.ok()) << (names.ok() ? "" : names.error().text().toStdString());
    return names.ok() ? names.value() : QStringList();
}

// The ASSERT leaves the helper before error() is called on a result that holds names.
void expectMetadataError(const Result<QStringList>& result, const QString& text)
{
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().domain(), Error::Domain::named);
    EXPECT_EQ(result.error().domainName(), QStringLiteral("Dozi.FileTagMetadata"));
    EXPECT_EQ(result.error().code(), 1);
    EXPECT_EQ(result.error().text(), text);
}

// Stands in for the tag attribute where a real file system cannot produce the case: Linux
// caps a value at 65,536 bytes (ext4 below that), and a value that changes between the size
// query and the read happens only by chance. Each call to get() on the tag attribute is
// answered by `answer` with its call number.
class ScriptedTags : public ExtendedAttributes::Calls {
public:
    std::function<XattrResult(int call, void* buffer, size_t size)> answer;
    // Tests that play several scenarios set this back to 0, since the answers depend on the call
    // number.
    int calls = 0;

    XattrResult get(const QByteArray& path, const char* name, void* buffer, size_t size) override
    {
        // Other attributes still go to the base class and are not counted, so call numbers refer
        // to the tag attribute alone.
        if (std::strcmp(name, tagsName) != 0)
            return Calls::get(path, name, buffer, size);
        return answer(calls++, buffer, size);
    }
    using Calls::get;
};

// Follows the getxattr contract for a fixed value: a null buffer asks for the size, a buffer that
// is too small gives ERANGE, and otherwise the bytes are copied and counted. "a,b" read into one
// byte gives ERANGE; into three or more it gives 3.
XattrResult serve(const QByteArray& value, void* buffer, size_t size)
{
    if (!buffer)
        return XattrResult{ssize_t(value.size()), 0};
    if (size < size_t(value.size()))
        return XattrResult::failure(ERANGE);
    std::memcpy(buffer, value.constData(), size_t(value.size()));
    return XattrResult{ssize_t(value.size()), 0};
}

} // namespace

TEST(FileTagMetadata, NoAttributeOrNoAttributeSupportGivesNoTags)
{
    TempDir dir;
    test::writeFile(dir.file("plain"), "x");
    EXPECT_EQ(namesOf(dir.file("plain")), QStringList());
    // procfs keeps no extended attributes: the size query fails with EOPNOTSUPP.
    ASSERT_EQ(lgetxattr("/proc/version", tagsName, nullptr, 0), -1);
    // errno still belongs to the call just above. Both assertions establish that this item really
    // produces the unsupported case before the reader is expected to turn it into an empty list.
    ASSERT_EQ(errno, EOPNOTSUPP);
    EXPECT_EQ(namesOf(QStringLiteral("/proc/version")), QStringList());
}

// Entries are split at commas, and a final newline with one digit is cut off, as the rows with 0,
// 3, 6 and 7 show. With 8, 12, x or nothing after the newline, the text stays part of the name. An
// entry of just "\n6" gives one empty name, while the empty pieces in "a,,b," are dropped. The
// space after a comma goes, and duplicates stay in order.
TEST(FileTagMetadata, StoredEntriesGiveNames)
{
    struct Case {
        QByteArray stored;
        QStringList expected;
    };
    const Case cases[] = {
        {QByteArray("Red\n6,Project"), {"Red", "Project"}},
        {QByteArray("Red\n0,Blue\n7"), {"Red", "Blue"}},
        {QByteArray("a\n8"), {"a\n8"}},
        {QByteArray("a\n12"), {"a\n12"}},
        {QByteArray("a\n"), {"a\n"}},
        {QByteArray("a\nx"), {"a\nx"}},
        {QByteArray("two\nlines\n3"), {"two\nlines"}},
        {QByteArray("\n6"), {""}},
        // Written by other Linux file managers.
        {QByteArray("a,b"), {"a", "b"}},
        {QByteArray("a, b"), {"a", "b"}},
        {QByteArray("a,,b,"), {"a", "b"}},
        {QByteArray("dup,dup"), {"dup", "dup"}},
        {QByteArray("Caf\xc3\xa9"), {QStringLiteral("Café")}},
        {QByteArray(""), {}},
    };
    TempDir dir;
    const QString path = dir.file("item");
    test::writeFile(path, "x");
    for (const Case& c : cases) {
        setRaw(path, c.stored);
        EXPECT_EQ(namesOf(path), c.expected) << c.stored.toStdString();
    }
}

TEST(FileTagMetadata, InvalidUtf8IsInvalidMetadata)
{
    TempDir dir;
    const QString path = dir.file("item");
    test::writeFile(path, "x");
    // The bytes 0xff and 0xfe never occur in UTF-8. The valid entry before them does not rescue
    // the read: the whole value is refused, not just the bad entry.
    setRaw(path, QByteArray("ok,\xff\xfe"));
    expectMetadataError(FileTagMetadata::names(fileUrl(path)), QStringLiteral("The file’s named tag metadata is invalid."));
}

TEST(FileTagMetadata, SizeLimitIsInclusive)
{
    ScriptedTags fake;
    // Declared after the fake, so it is destroyed first and the fake outlives the scope that
    // refers to it. No file is created at /item; the scripted answers take its place.
    ExtendedAttributes::ScopedCalls scope(fake);
    const QByteArray largest(65536, 'a');
    fake.answer = [&](int, void* buffer, size_t size) { return serve(largest, buffer, size); };
    const Result<QStringList> read = FileTagMetadata::names(fileUrl(QStringLiteral("/item")));
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read.value(), QStringList{QString::fromLatin1(largest)});

    fake.calls = 0;
    const QByteArray tooLarge(65537, 'a');
    fake.answer = [&](int, void* buffer, size_t size) { return serve(tooLarge, buffer, size); };
    expectMetadataError(FileTagMetadata::names(fileUrl(QStringLiteral("/item"))),
                        QStringLiteral("The file’s tag metadata is too large to read safely."));
    // The single call is the size query: 65537 is one byte over the limit, so no read follows.
    EXPECT_EQ(fake.calls, 1) << "refused before any read";
}

TEST(FileTagMetadata, ValueChangingBetweenQueryAndRead)
{
    ScriptedTags fake;
    ExtendedAttributes::ScopedCalls scope(fake);

    // Grows every time: three size queries and three reads, then the retry text.
    fake.answer = [](int call, void*, size_t) {
        // Even calls are size queries and odd calls are reads. The sizes reported are 10, 12 and
        // 14, each followed by ERANGE, which makes the six calls counted below.
        return call % 2 == 0 ? XattrResult{ssize_t(10 + call), 0} : XattrResult::failure(ERANGE);
    };
    expectMetadataError(FileTagMetadata::names(fileUrl(QStringLiteral("/item"))),
                        QStringLiteral("The file’s tags kept changing while they were read. Try again."));
    EXPECT_EQ(fake.calls, 6);

    // Grows once, then reads.
    fake.calls = 0;
    // Call 0 reports one byte for "a", and call 1 fails because the value has grown. Call 2 then
    // reports three bytes, and call 3 delivers "a,b".
    fake.answer = [](int call, void* buffer, size_t size) {
        if (call == 1)
            return XattrResult::failure(ERANGE);
        return serve(call == 0 ? QByteArray("a") : QByteArray("a,b"), buffer, size);
    };
    EXPECT_EQ(FileTagMetadata::names(fileUrl(QStringLiteral("/item"))).value(), (QStringList{"a", "b"}));

    // Removed in between: the next size query finds nothing.
    fake.calls = 0;
    // ENODATA from the read at call 1 starts another round instead of ending in an error; the
    // query at call 2 then settles on no tags, hence three calls.
    fake.answer = [](int call, void*, size_t) {
        return call == 0 ? XattrResult{5, 0} : XattrResult::failure(ENODATA);
    };
    const Result<QStringList> vanished = FileTagMetadata::names(fileUrl(QStringLiteral("/item")));
    ASSERT_TRUE(vanished.ok());
    EXPECT_TRUE(vanished.value().isEmpty());
    EXPECT_EQ(fake.calls, 3);

    // Shrunk in between: read with the count the read returns.
    fake.calls = 0;
    // The query promises 20 bytes but the read returns 1. Using the first count would add 19 bytes
    // that the read never filled in to the name.
    fake.answer = [](int call, void* buffer, size_t size) {
        if (call == 0)
            return XattrResult{20, 0};
        return serve(QByteArray("x"), buffer, size);
    };
    EXPECT_EQ(FileTagMetadata::names(fileUrl(QStringLiteral("/item"))).value(), QStringList{"x"});
}

TEST(FileTagMetadata, LinkIsReadAsItselfAndMissingItemFails)
{
    TempDir dir;
    test::writeFile(dir.file("target"), "x");
    setRaw(dir.file("target"), "Red\n6");
    ASSERT_EQ(symlink("target", dir.file("link").toUtf8().constData()), 0);
    EXPECT_EQ(namesOf(dir.file("target")), QStringList{"Red"});
    EXPECT_EQ(namesOf(dir.file("link")), QStringList());

    // A missing item is an error, unlike a missing attribute, which gives an empty list.
    const Result<QStringList> missing = FileTagMetadata::names(fileUrl(dir.file("missing")));
    ASSERT_FALSE(missing.ok());
    EXPECT_TRUE(missing.error().isPosix(ENOENT));
    EXPECT_EQ(missing.error().path(), dir.file("missing"));
}

// Reading relative to an open folder (as a listing does) gives what reading by path gives:
// the item itself, never a link's target, and a missing item's POSIX error with its path.
TEST(FileTagMetadata, ReadingInAnOpenFolderMatchesReadingByPath)
{
    TempDir dir;
    test::writeFile(dir.file("target"), "x");
    setRaw(dir.file("target"), "Red\n6,Project");
    test::writeFile(dir.file("plain"), "");
    ASSERT_EQ(symlink("target", dir.file("link").toUtf8().constData()), 0);
    const int folder = ::open(dir.path().toUtf8().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    for (const char* name : {"target", "plain", "link"}) {
        const QByteArray path = dir.file(name).toUtf8();
        // The name is looked up in the open folder; the full path is passed along as well, and the
        // missing case below finds it in the error.
        const Result<QStringList> relative = FileTagMetadata::namesAt(folder, name, path);
        ASSERT_TRUE(relative.ok()) << name;
        EXPECT_EQ(relative.value(), FileTagMetadata::namesAtPath(path).value()) << name;
    }
    // The loop shows only that both ways agree, so the actual names are checked here too.
    EXPECT_EQ(FileTagMetadata::namesAt(folder, "target", dir.file("target").toUtf8()).value(),
              (QStringList{"Red", "Project"}));
    const Result<QStringList> missing = FileTagMetadata::namesAt(folder, "missing", dir.file("missing").toUtf8());
    ASSERT_FALSE(missing.ok());
    EXPECT_TRUE(missing.error().isPosix(ENOENT));
    EXPECT_EQ(missing.error().path(), dir.file("missing"));
    ::close(folder);
}

TEST(FileTagMetadata, NonUtf8PathIsAddressed)
{
    TempDir dir;
    // Built from bytes, because 0xff is not valid UTF-8 and would not survive a trip through
    // QString.
    const QByteArray path = dir.path().toUtf8() + "/bad\xff";
    FILE* file = fopen(path.constData(), "w");
    ASSERT_NE(file, nullptr);
    fclose(file);
    ASSERT_EQ(lsetxattr(path.constData(), tagsName, "t", 1, 0), 0);
    EXPECT_EQ(FileTagMetadata::names(fileUrlFromBytes(path)).value(), QStringList{"t"});
}

TEST(FileTagMetadata, WritingRoundTripsAndEmptyListRemoves)
{
    TempDir dir;
    const QString path = dir.file("item");
    test::writeFile(path, "x");
    // Covers non-ASCII text, a space and a duplicate, all of which must come back in the same
    // order.
    const QStringList tags{"Red", QStringLiteral("Été"), "two words", "Red"};
    ASSERT_TRUE(FileTagMetadata::setNames(fileUrl(path), tags).ok());
    EXPECT_EQ(namesOf(path), tags);
    // Zero-filled and longer than the 23 bytes expected, so the value ends in a zero for the
    // string comparison.
    char raw[64] = {};
    ASSERT_GT(lgetxattr(path.toUtf8().constData(), tagsName, raw, sizeof raw), 0);
    EXPECT_STREQ(raw, "Red,\xc3\x89t\xc3\xa9,two words,Red");

    ASSERT_TRUE(FileTagMetadata::setNames(fileUrl(path), {}).ok());
    // An empty list must remove the attribute itself; a zero-length value would make this call
    // return 0.
    EXPECT_EQ(lgetxattr(path.toUtf8().constData(), tagsName, nullptr, 0), -1);
    EXPECT_EQ(errno, ENODATA);
    // Removing what is not there is not an error.
    EXPECT_TRUE(FileTagMetadata::setNames(fileUrl(path), {}).ok());
}

TEST(FileTagMetadata, WritingRefusesUnstorableNamesAndNeverFollowsLinks)
{
    TempDir dir;
    const QString path = dir.file("item");
    test::writeFile(path, "x");
    setRaw(path, "keep");
    // Each list starts with a storable name, so a writer that stored names before checking them
    // all would replace "keep". A stored "a,b" would read back as two tags, and an empty name
    // would vanish.
    for (const QStringList& refused : {QStringList{"ok", "a,b"}, QStringList{"ok", ""}}) {
        const Status status = FileTagMetadata::setNames(fileUrl(path), refused);
        ASSERT_FALSE(status.ok());
        EXPECT_TRUE(status.error().isFileOperation(Error::FileOperationCase::invalid));
        EXPECT_FALSE(status.error().text().isEmpty());
        EXPECT_EQ(namesOf(path), QStringList{"keep"}) << "nothing written";
    }
    EXPECT_EQ(FileTagMetadata::setNames(fileUrl(path), {"a,b"}).error().text(),
              QStringLiteral("The tag “a,b” can’t be stored because it contains a comma."));

    ASSERT_EQ(symlink("item", dir.file("link").toUtf8().constData()), 0);
    // Linux keeps no user attributes on a link itself: the write fails instead of reaching the target.
    const Status onLink = FileTagMetadata::setNames(fileUrl(dir.file("link")), {"new"});
    EXPECT_FALSE(onLink.ok());
    // Read through the target's own path, to show that the refused write did not reach it.
    EXPECT_EQ(namesOf(path), QStringList{"keep"});

    const Status missing = FileTagMetadata::setNames(fileUrl(dir.file("missing")), {"a"});
    ASSERT_FALSE(missing.ok());
    EXPECT_TRUE(missing.error().isPosix(ENOENT));
    EXPECT_EQ(missing.error().path(), dir.file("missing"));
}
