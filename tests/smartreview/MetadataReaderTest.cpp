/*
 * Checks how metadata is read from property lists and desktop launchers below a pinned folder. A
 * test writes a file, takes its directory entry, and passes the entry, the pinned folder and the
 * relative path as bytes to the reader, which compares the entry with what it finds on disk. Tests
 * that need a stale entry therefore take it first and change the file afterwards. An observer
 * counts the chunks read and can alter a file between them.
 */
#include "ReviewTestSupport.h"

#include "listing/DirectoryService.h"
#include "smartreview/SmartReviewMetadataReader.h"
#include "space/ScanObserver.h"

#include <plist/plist.h>

#include <gtest/gtest.h>

using namespace dozi;
using namespace dozi::test;
using Reader = SmartReviewMetadataReader;

namespace {

// Takes ownership of the root and frees it, so the caller must not use the node afterwards. The
// QByteArray constructor copies the buffer, which is why the library's memory can be released
// before the return.
QByteArray binaryPlist(plist_t root)
{
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &bytes, &length);
    QByteArray out(bytes, qsizetype(length));
    plist_to_bin_free(bytes);
    plist_free(root);
    return out;
}

QByteArray xmlPlist(const QByteArray& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n" + body + "\n</plist>\n";
}

// The reviewed folder, pinned, and entries read from it.
class Reading : public ReviewHome {
protected:
    void SetUp() override
    {
        ReviewHome::SetUp();
        root = at("root");
        makeDir(root);
    }
    // Opens the folder anew on each call; a test that compares pointers has to keep one result.
    CreativePinnedDirectory::Ptr pinned() const { return CreativePinnedDirectory::open(fileUrl(root)).value(); }
    FileEntry entry(const QString& relative) const { return DirectoryService::entry(fileUrl(root + "/" + relative)).value(); }
    // The entry is taken right before the read, so it agrees with the disk. Tests of changed files
    // call the reader directly with an older entry instead.
    Result<Reader::Dictionary> plist(const QString& relative) const
    {
        return Reader::plist(entry(relative), pinned(), relative.toUtf8());
    }

    QString root;
};

class ChunkObserver : public ScanObserver {
public:
    void metadataChunk(const QUrl& file, qint64 offset) override
    {
        // Counted before the callback runs, and also when none is set, so a test can use the count
        // alone.
        ++chunks;
        if (onChunk)
            onChunk(file, offset);
    }
    int chunks = 0;
    std::function<void(const QUrl&, qint64)> onChunk;
};

} // namespace

TEST(MetadataReader, BundleIdentifierAndSafeString)
{
    struct Case {
        QString text;
        bool accepted;
    };
    // A single part such as \"App\" is enough here. Empty parts from a leading, trailing or
    // doubled dot are refused, as are underscores, spaces and non-ASCII letters. The length limit
    // is inclusive: 256 characters pass, 257 do not.
    const Case cases[] = {
        {"com.example.App", true}, {"App", true},           {"org.example-1.Tool", true}, {".com.example", false},
        {"com.example.", false},   {"com..example", false}, {"com.exa_mple", false},      {"com.exa mple", false},
        {"com.éxample", false},    {QString(256, u'a'), true}, {QString(257, u'a'), false}, {QString(), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Reader::bundleIdentifier(c.text).has_value(), c.accepted) << c.text.toStdString();
    EXPECT_FALSE(Reader::bundleIdentifier(std::nullopt));
    // Control characters and empty text make the whole value unusable; they are not stripped out.
    // Accepted text comes back unchanged.
    for (const char* text : {"1.0\t", "1.0\n2", ""})
        EXPECT_FALSE(Reader::safeString(QString::fromLatin1(text), 256)) << text;
    EXPECT_EQ(Reader::safeString(QStringLiteral("1.2 (beta)"), 256), QStringLiteral("1.2 (beta)"));
    EXPECT_FALSE(Reader::safeString(QStringLiteral("a\u200Bb"), 256)); // a format character
}

TEST_F(Reading, PinnedParentRefusalsAndOneComponent)
{
    const QString outside = QStringLiteral("Choose a relative path inside the reviewed folder.");
    const QString component = QStringLiteral("The metadata path contains an unsupported directory component.");
    QStringList deep;
    // Builds a path of 129 components, which is refused although each name in it is plain.
    for (int i = 0; i < 129; ++i)
        deep << QStringLiteral("d");
    // An absolute path and one with a NUL byte count as leaving the folder. Dot components, empty
    // components and excessive depth get the other message. The NUL case passes its length of 3
    // explicitly, since the text would otherwise end after \"a\".
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("/etc/passwd"), outside}, {QString::fromUtf8("a\0b", 3), outside},
        {QStringLiteral("."), component},         {QStringLiteral("a/../b"), component},
        {QStringLiteral("a//b"), component},      {QStringLiteral("a/"), component},
        {QString(), component},                   {deep.join(u'/'), component},
    };
    for (const auto& [path, message] : cases) {
        const auto result = Reader::pinnedParent(pinned(), path.toUtf8());
        ASSERT_FALSE(result.ok()) << path.toStdString();
        EXPECT_TRUE(result.error().isFileOperation(Error::FileOperationCase::unsupported));
        EXPECT_EQ(result.error().text(), message) << path.toStdString();
    }
    const CreativePinnedDirectory::Ptr folder = pinned();
    const auto one = Reader::pinnedParent(folder, "name.plist");
    ASSERT_TRUE(one.ok());
    // With a single component there is nothing to descend into, so the very same pinned folder
    // comes back. The file was never created: the last component is returned as a name without
    // having to exist.
    EXPECT_EQ(one->first, folder);
    EXPECT_EQ(one->second, QByteArray("name.plist"));
    makeDir(root + "/a/b");
    // Directories are opened up to the second last component, so \"a\" and \"b\" must exist while
    // \"c\" need not.
    const auto two = Reader::pinnedParent(folder, "a/b/c");
    ASSERT_TRUE(two.ok());
    EXPECT_EQ(two->first->name(), QByteArray("b"));
}

TEST_F(Reading, PropertyListsXmlBinaryAndLimits)
{
    plist_t dict = plist_new_dict();
    plist_dict_set_item(dict, "CFBundleIdentifier", plist_new_string("com.example.App"));
    plist_dict_set_item(dict, "Count", plist_new_uint(3));
    // The number and the string with a tab are both left out of the result without failing the
    // read, so one entry of three remains.
    plist_dict_set_item(dict, "Tabbed", plist_new_string("a\tb"));
    put(root + "/binary.plist", binaryPlist(dict));
    const auto binary = plist(QStringLiteral("binary.plist"));
    ASSERT_TRUE(binary.ok()) << binary.error().text().toStdString();
    EXPECT_EQ(*binary, (Reader::Dictionary{{QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.example.App")}}));

    // The suffix is matched without regard to case.
    put(root + "/Upper.PLIST", xmlPlist("<dict><key>Name</key><string>Thing</string></dict>"));
    const auto upper = plist(QStringLiteral("Upper.PLIST"));
    ASSERT_TRUE(upper.ok());
    EXPECT_EQ(upper->at(QStringLiteral("Name")), QStringLiteral("Thing"));

    put(root + "/array.plist", xmlPlist("<array><string>x</string></array>"));
    const auto array = plist(QStringLiteral("array.plist"));
    ASSERT_FALSE(array.ok());
    EXPECT_EQ(array.error().text(), QStringLiteral("The property list has no metadata dictionary."));

    // Neither the integer nor the nested dictionary is a string at the top level, and the inner
    // \"d\" is not lifted out. An empty dictionary is still a success.
    put(root + "/numbers.plist",
        xmlPlist("<dict><key>a</key><integer>1</integer><key>b</key><dict><key>c</key><string>d</string></dict></dict>"));
    const auto numbers = plist(QStringLiteral("numbers.plist"));
    ASSERT_TRUE(numbers.ok());
    EXPECT_TRUE(numbers->empty());

    put(root + "/broken.plist", "not a property list");
    const auto broken = plist(QStringLiteral("broken.plist"));
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(broken.error().text(), QStringLiteral("The property list could not be read."));

    // Refused for its suffix, before the question whether it parses can matter.
    put(root + "/notes.txt", "x");
    EXPECT_EQ(plist(QStringLiteral("notes.txt")).error().text(),
              QStringLiteral("Only a complete local property list can be inspected."));

    // The size limit: exactly 128 KiB is read, one byte more is refused before any chunk.
    const QByteArray head = xmlPlist("<dict><key>k</key><string>v</string></dict>");
    ChunkObserver observer;
    const ScanObserver::Scoped scoped(observer);
    // Padding with spaces after the closing tag keeps the XML valid. 131072 bytes arrive as 8
    // chunks of 16384.
    put(root + "/limit.plist", head + QByteArray(131072 - head.size(), ' '));
    const auto limit = plist(QStringLiteral("limit.plist"));
    ASSERT_TRUE(limit.ok()) << limit.error().text().toStdString();
    EXPECT_EQ(observer.chunks, 8);
    // The observer is still installed, so the count must restart for zero to prove that nothing
    // was read.
    observer.chunks = 0;
    put(root + "/over.plist", head + QByteArray(131073 - head.size(), ' '));
    const auto over = plist(QStringLiteral("over.plist"));
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error().text(), QStringLiteral("The property list exceeds the 128 KiB metadata read limit."));
    EXPECT_EQ(observer.chunks, 0);
}

TEST_F(Reading, PropertyListShrunkWhileRead)
{
    const QByteArray head = xmlPlist("<dict><key>k</key><string>v</string></dict>");
    put(root + "/shrinks.plist", head + QByteArray(40000, ' '));
    // Taken before the read starts, so it records the full size of a little over 40000 bytes,
    // which spans three chunks at offsets 0, 16384 and 32768.
    const FileEntry scanned = entry(QStringLiteral("shrinks.plist"));
    ChunkObserver observer;
    observer.onChunk = [&](const QUrl&, qint64 offset) {
        // Cutting the file to 20000 bytes at the second chunk leaves it ending inside that chunk,
        // short of the recorded size.
        if (offset == 16384)
            ::truncate(encoded(root + "/shrinks.plist").constData(), 20000);
    };
    const ScanObserver::Scoped scoped(observer);
    const auto result = Reader::plist(scanned, pinned(), "shrinks.plist");
    ASSERT_FALSE(result.ok());
    // Either message is a correct refusal: the change may be noticed by comparing the file or by
    // running out of bytes.
    EXPECT_TRUE(result.error().text() == QStringLiteral("shrinks.plist changed during inspection. Try again.") ||
                result.error().text() == QStringLiteral("The property list was truncated during inspection."))
        << result.error().text().toStdString();
}

TEST_F(Reading, DesktopEntries)
{
    const auto application = [&](const QString& relative) {
        return Reader::application(entry(relative), pinned(), relative.toUtf8(), nullptr);
    };
    // The identifier is the file name without its suffix. The version comes from
    // X-AppImage-Version in the main group, so neither Version=1.5 nor the 9 in the action group
    // may win.
    put(root + "/org.example.Tool.desktop",
        "# a launcher\n[Desktop Entry]\nType=Application\nName=Tool\nName[de]=Werkzeug\nVersion=1.5\n"
        "X-AppImage-Version=2.4.1\nExec=tool\n[Desktop Action new]\nX-AppImage-Version=9\n");
    const auto tool = application(QStringLiteral("org.example.Tool.desktop"));
    ASSERT_TRUE(tool.ok()) << tool.error().text().toStdString();
    EXPECT_EQ(tool->bundleID, QStringLiteral("org.example.Tool"));
    EXPECT_EQ(tool->version, QStringLiteral("2.4.1"));
    EXPECT_FALSE(tool->lastUsed);

    // Version names the desktop entry specification a launcher follows, not the program's version,
    // so none is reported.
    put(root + "/plain.desktop", "[Desktop Entry]\nVersion=1.5\nName=Plain\n");
    const auto plain = application(QStringLiteral("plain.desktop"));
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(plain->bundleID, QStringLiteral("plain"));
    EXPECT_FALSE(plain->version);

    put(root + "/nogroup.desktop", "[Other]\nName=x\n");
    EXPECT_EQ(application(QStringLiteral("nogroup.desktop")).error().text(),
              QStringLiteral("The desktop entry has no [Desktop Entry] group."));

    // The index's last use counts only for the same identifier.
    const Date used = Date::fromUnixSeconds(1700000000);
    // The callback stands for the index and returns the identifier derived from the file name, so
    // its date is taken over.
    const auto indexed = Reader::application(entry(QStringLiteral("org.example.Tool.desktop")), pinned(),
                                             "org.example.Tool.desktop", [&](const QUrl&) {
                                                 return SmartReviewMetadataValues{QStringLiteral("org.example.Tool"),
                                                                                  std::nullopt, used};
                                             });
    ASSERT_TRUE(indexed.ok());
    EXPECT_EQ(indexed->lastUsed, std::optional(used));

    const QString identity = QStringLiteral("This item's identity or metadata changed before inspection.");
    const FileEntry before = entry(QStringLiteral("plain.desktop"));
    // The replacement has the same 39 bytes in another order, so comparing sizes would not reveal
    // that a different file now has this name.
    put(root + "/plain.desktop.new", "[Desktop Entry]\nName=Plain\nVersion=1.5\n");
    ASSERT_EQ(::rename(encoded(root + "/plain.desktop.new").constData(), encoded(root + "/plain.desktop").constData()), 0);
    EXPECT_EQ(Reader::application(before, pinned(), "plain.desktop", nullptr).error().text(), identity);
    const FileEntry sized = entry(QStringLiteral("plain.desktop"));
    // Here the path stays and the length changes, from 39 to 35 bytes.
    put(root + "/plain.desktop", "[Desktop Entry]\nName=Plain, longer\n");
    EXPECT_EQ(Reader::application(sized, pinned(), "plain.desktop", nullptr).error().text(), identity);

    // The target is the launcher accepted above, so the refusal is due to the link itself.
    ASSERT_EQ(::symlink("org.example.Tool.desktop", encoded(root + "/link.desktop").constData()), 0);
    EXPECT_EQ(application(QStringLiteral("link.desktop")).error().text(),
              QStringLiteral("Only a complete local application launcher can be inspected."));
}

// A launcher and a property list inside a folder whose name is not UTF-8, the list's own name
// not UTF-8 either, are reached by their bytes.
TEST_F(Reading, NamesThatAreNotUtf8AreReachedByTheirBytes)
{
    // The bytes e9 and ff form no valid UTF-8 here, so the path is built and created as bytes. A
    // hex escape runs on while hex digits follow; the '-' and '/' end these.
    const QByteArray folder = encoded(root) + "/caf\xe9-\xff";
    ASSERT_EQ(::mkdir(folder.constData(), 0755), 0);
    // O_EXCL makes an existing file an error. A failed ASSERT leaves just this lambda, and the
    // test goes on.
    const auto write = [](const QByteArray& path, const QByteArray& contents) {
        const int fd = ::open(path.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(::write(fd, contents.constData(), size_t(contents.size())), ssize_t(contents.size()));
        ::close(fd);
    };
    write(folder + "/org.example.Tool.desktop", "[Desktop Entry]\nName=Tool\nX-AppImage-Version=2.4.1\n");
    write(folder + "/n\xfe.plist",
          xmlPlist("<dict><key>CFBundleIdentifier</key><string>com.example.App</string></dict>"));
    const auto entryAt = [&](const QByteArray& relative) {
        // The URL is made from the raw bytes, because a detour through QString text would lose
        // them.
        return DirectoryService::entry(fileUrlFromBytes(encoded(root) + '/' + relative)).value();
    };

    const QByteArray launcher = "caf\xe9-\xff/org.example.Tool.desktop";
    const auto tool = Reader::application(entryAt(launcher), pinned(), launcher, nullptr);
    ASSERT_TRUE(tool.ok()) << tool.error().text().toStdString();
    EXPECT_EQ(tool->bundleID, QStringLiteral("org.example.Tool"));
    EXPECT_EQ(tool->version, QStringLiteral("2.4.1"));

    const QByteArray list = "caf\xe9-\xff/n\xfe.plist";
    const auto values = Reader::plist(entryAt(list), pinned(), list);
    ASSERT_TRUE(values.ok()) << values.error().text().toStdString();
    EXPECT_EQ(values->at(QStringLiteral("CFBundleIdentifier")), QStringLiteral("com.example.App"));

    // The escaped text of the same path leads nowhere.
    EXPECT_FALSE(Reader::plist(entryAt(list), pinned(), displayPath(list).toUtf8()).ok());
}
