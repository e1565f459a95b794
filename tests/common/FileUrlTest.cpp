/*
 * Pins down how a path made of bytes becomes a file URL and comes back standardised, without
 * losing a byte that is not UTF-8. Fixed examples come first; then the URL helpers are compared
 * with slow reference versions that decode and rebuild the whole path, over many folders and
 * generated names. The last tests follow a name through text: how it is shown, how it is keyed,
 * how it travels in a QString, and what happens when a person edits it.
 */
#include "common/FileUrl.h"
#include "common/PathKey.h"
#include "common/ShownName.h"

#include <QSet>

#include <optional>

#include <gtest/gtest.h>

using namespace dozi;

TEST(FileUrl, StandardizesAndKeepsRawBytes)
{
    struct Case { QByteArray path; QByteArray expectedPath; QString recordText; };
    const Case cases[] = {
        {"/a/b/", "/a/b", "file:///a/b"},
        {"/a/./b/../c", "/a/c", "file:///a/c"},
        {"/a b/Café", "/a b/Café", "file:///a%20b/Caf%C3%A9"},
        {"/x/\xff\xfe", "/x/\xff\xfe", "file:///x/%FF%FE"},
        {"/", "/", "file:///"},
        {"/50%/#?", "/50%/#?", "file:///50%25/%23%3F"},
    };
    for (const Case& c : cases) {
        const QUrl url = fileUrlFromBytes(c.path);
        EXPECT_EQ(pathBytes(url), c.expectedPath) << c.path.toStdString();
        EXPECT_EQ(urlRecordText(url), c.recordText) << c.path.toStdString();
        QUrl parsed;
        // Closes the circle: the record text has to parse back to the standardised bytes, not to
        // the path as first given.
        ASSERT_TRUE(parseFileUrlRecord(c.recordText, &parsed));
        EXPECT_EQ(pathBytes(parsed), c.expectedPath);
    }
}

TEST(FileUrl, NamesParentsAndChildren)
{
    const QUrl url = fileUrl(QStringLiteral("/home/u/Report 2.txt"));
    EXPECT_EQ(urlName(url), QStringLiteral("Report 2.txt"));
    EXPECT_EQ(urlPath(parentUrl(url)), QStringLiteral("/home/u"));
    EXPECT_EQ(urlPath(childUrl(parentUrl(url), QStringLiteral("b"))), QStringLiteral("/home/u/b"));
    // The parent of a top-level item is "/", not an empty path.
    EXPECT_EQ(urlPath(parentUrl(fileUrl(QStringLiteral("/a")))), QStringLiteral("/"));
}

TEST(FileUrl, RecordTextMustBeAnAbsoluteFileUrl)
{
    QUrl url;
    // These are, in turn, a text without a scheme, a wrong scheme, a relative path, nothing at
    // all, and a scheme without a path.
    for (const char* text : {"relative/path", "http://host/a", "file:relative", "", "file://"})
        EXPECT_FALSE(parseFileUrlRecord(QString::fromUtf8(text), &url)) << text;
}

TEST(FileUrl, Utf8Validity)
{
    EXPECT_TRUE(isValidUtf8("Café"));
    EXPECT_FALSE(isValidUtf8("\xff"));
    // c3 opens a two-byte sequence, so alone it is cut short and invalid.
    EXPECT_FALSE(isValidUtf8("\xc3"));
}

namespace {

// The straightforward forms of the URL helpers: every path fully re-encoded and decoded,
// every child path standardised again. The helpers take shorter routes and must agree.
QByteArray referencePathBytes(const QUrl& url)
{
    // The fully encoded path is pure ASCII, so Latin-1 loses nothing, and decoding then yields the
    // raw bytes, valid UTF-8 or not.
    return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
}

QUrl referenceUrlFromBytes(const QByteArray& path)
{
    QList<QByteArray> parts;
    // Empty parts and "." vanish, and ".." removes the part before it, or nothing at the root.
    // "/a//b/./c/../d/" gathers a, b and c, drops c, adds d, and gives "/a/b/d".
    for (const QByteArray& part : path.split('/')) {
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..") {
            if (!parts.isEmpty())
                parts.removeLast();
            continue;
        }
        parts.append(part);
    }
    QByteArray standard;
    for (const QByteArray& part : parts)
        standard += '/' + part;
    if (standard.isEmpty())
        standard = "/";
    QUrl url;
    url.setScheme(QStringLiteral("file"));
    // "%" is not in the list of characters left alone, so it is escaped itself: a name "%41"
    // becomes "%2541" and cannot be read as "A" when the URL is parsed.
    url.setPath(QString::fromLatin1(standard.toPercentEncoding("/!$&'()*+,;=:@~-._")), QUrl::TolerantMode);
    return url;
}

// A path with a trailing slash has an empty name here: "/a/b/" gives "", as nothing follows the
// last slash.
QByteArray referenceNameBytes(const QUrl& url)
{
    const QByteArray path = referencePathBytes(url);
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? path : path.mid(slash + 1);
}

// Compares the URLs both as objects and in encoded form, so a difference in escaping is caught
// even if the objects compare equal.
void expectSameUrl(const QUrl& actual, const QUrl& expected, const QByteArray& what)
{
    EXPECT_EQ(actual, expected) << what.toStdString();
    EXPECT_EQ(actual.toEncoded(), expected.toEncoded()) << what.toStdString();
}

// Names that exercise every escape: text that stays readable, bytes that must be escaped,
// invalid UTF-8, "%" sequences, characters QUrl treats as delimiters, surrogate pairs, a
// byte-order mark and non-characters.
QList<QByteArray> generatedNames()
{
    // Some literals are split in two because a hex escape runs on through every hex digit: without
    // the break, the "b" of "bom" would be taken into the escape before it.
    QList<QByteArray> names = {"plain.txt", "a b", "Café", "日本語", "😀 face", "\xef\xbb\xbf" "bom",
                               "\xef\xbf\xbf", "\xef\xbf\xbe" "x", "50%", "%41", "%2F", "%25", "%",
                               "#?[]{}<>\"\\^`|", "!$&'()*+,;=:@~-._", "\xff\xfe", "\xc3", "\xed\xa0\x80",
                               "\xc0\xaf", "tab\there", "new\nline", "\x7f", "\x01", "...", ".hidden", "..x",
                               "a.", "\xe2\x80\xae" "rtl", "\xcc\x81" "combining"};
    // Every single byte, and a deterministic spread of mixed byte strings.
    for (int b = 1; b < 256; ++b) {
        // A slash would separate components, and the loop starts at 1 because a name cannot hold a
        // zero byte. The "n" gives each byte a neighbour, so every byte from 80 up is invalid
        // UTF-8 here.
        if (b != '/')
            names.append(QByteArray(1, char(b)) + "n");
    }
    // The fixed seed makes every run produce the same names, so a failure can be repeated. The
    // first length is 1 + 12345 % 12 = 10, and lengths stay between 1 and 12.
    quint32 state = 12345;
    for (int i = 0; i < 400; ++i) {
        QByteArray name;
        const int length = 1 + int(state % 12);
        for (int j = 0; j < length; ++j) {
            state = state * 1664525u + 1013904223u;
            // The top byte is taken because the low bits of such a generator repeat after short
            // periods. The unsigned multiplication wraps around, which is well defined.
            char c = char(state >> 24);
            name.append(c == '/' || c == '\0' ? 'x' : c);
        }
        names.append(name);
    }
    return names;
}

} // namespace

// Each helper gives exactly what the full re-encoding and re-standardising gives, for folder
// paths and names of every kind, including URLs not made by these helpers.
TEST(FileUrl, HelpersAgreeWithFullDecoding)
{
    const QList<QByteArray> names = generatedNames();
    QList<QUrl> folders;
    // The folders come from the reference code, so the helpers under test do not prepare their own
    // input.
    for (const QByteArray& path : {QByteArray("/"), QByteArray("/home/u"), QByteArray("/a b/Café/%25"),
                                   QByteArray("/x/\xff\xfe"), QByteArray("/a//b/./c/../d/"), QByteArray("/ends.")})
        folders.append(referenceUrlFromBytes(path));
    // URLs in forms the reference builder would not write: an escaped slash, a host, a query and
    // fragment, dot segments, a relative or empty path, and an escaped byte-order mark. The
    // escaped slash decodes to a real one, so "a%2Fb" counts as two components.
    for (const char* text : {"file:///a%2Fb", "file:///a/%5B%5D", "file://host/share/dir", "file:///q?x=1#f",
                             "file:///a/b/", "file:///a/./b", "file:///%7E/%41", "file:rel/x", "file:",
                             "file:%EF%BB%BFlead", "file:///%EF%BB%BF"})
        folders.append(QUrl::fromEncoded(text));
    folders.append(QUrl::fromLocalFile(QStringLiteral("/local/with space/é")));

    for (const QUrl& folder : folders) {
        const QByteArray what = folder.toEncoded();
        EXPECT_EQ(pathBytes(folder), referencePathBytes(folder)) << what.toStdString();
        EXPECT_EQ(urlPath(folder), displayPath(referencePathBytes(folder))) << what.toStdString();
        EXPECT_EQ(urlNameBytes(folder), referenceNameBytes(folder)) << what.toStdString();
        EXPECT_EQ(urlName(folder), displayPath(referenceNameBytes(folder))) << what.toStdString();
        expectSameUrl(standardized(folder), referenceUrlFromBytes(referencePathBytes(folder)), what);
        const QByteArray path = referencePathBytes(folder);
        const qsizetype slash = path.lastIndexOf('/');
        // A last slash at position 0, or none at all, means the parent is "/". With a trailing
        // slash, "/a/b/" is cut to "/a/b", so the parent is then the folder itself.
        expectSameUrl(parentUrl(folder), referenceUrlFromBytes(slash <= 0 ? QByteArray("/") : path.left(slash)), what);

        for (const QByteArray& name : names) {
            // The slash is added only where it is missing, so a child of "/" is "/name" and not
            // "//name".
            const QByteArray childPath = path + (path.endsWith('/') ? "" : "/") + name;
            const QUrl expected = referenceUrlFromBytes(childPath);
            // The child is made in two ways, from folder plus name and from the whole path, and
            // both must equal the reference.
            const QUrl child = childUrlFromBytes(folder, name);
            expectSameUrl(child, expected, what + " + " + name);
            expectSameUrl(fileUrlFromBytes(childPath), expected, childPath);
            EXPECT_EQ(pathBytes(child), referencePathBytes(expected)) << childPath.toStdString();
            EXPECT_EQ(urlPath(child), displayPath(referencePathBytes(expected))) << childPath.toStdString();
            EXPECT_EQ(urlName(child), displayPath(referenceNameBytes(expected))) << childPath.toStdString();
            EXPECT_EQ(urlNameBytes(child), referenceNameBytes(expected)) << childPath.toStdString();
        }
        // Names that are not one plain component are standardised away.
        for (const QByteArray& name : {QByteArray(""), QByteArray("."), QByteArray(".."), QByteArray("a/b"),
                                       QByteArray("../x"), QByteArray("a/"), QByteArray("/abs")})
            expectSameUrl(childUrlFromBytes(folder, name),
                          referenceUrlFromBytes(path + (path.endsWith('/') ? "" : "/") + name), what + " + " + name);
    }
}

// Names that are not valid UTF-8: shown as GLib file managers show them, keyed by their
// bytes, and never confused with a real name that contains "%".
TEST(FileUrl, NamesThatAreNotTextAreShownAsSuchAndKeyedByTheirBytes)
{
    // A valid path is its own key. One stray byte changes the form of the whole key: it gets a
    // leading "%" and every escape, so a valid "é" in it becomes %C3%A9 and "%" becomes %25. The
    // keys of absolute valid paths begin with "/", so the two forms cannot meet.
    struct Case { QByteArray path; QString shown; QString key; };
    const Case cases[] = {
        {"/a/dir\xff", QStringLiteral("/a/dir\uFFFD (invalid encoding)"), QStringLiteral("%/a/dir%FF")},
        {"/a/dir%FF", QStringLiteral("/a/dir%FF"), QStringLiteral("/a/dir%FF")},
        {"/a/caf\xc3\xa9 x", QStringLiteral("/a/caf\u00e9 x"), QStringLiteral("/a/caf\u00e9 x")},
        {"/a/\xc3\xa9\xe9%", QStringLiteral("/a/\u00e9\uFFFD% (invalid encoding)"), QStringLiteral("%/a/%C3%A9%E9%25")},
        {"/a/b c\xfe", QStringLiteral("/a/b c\uFFFD (invalid encoding)"), QStringLiteral("%/a/b%20c%FE")},
    };
    QSet<QString> keys;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const QUrl url = fileUrlFromBytes(c.path);
        EXPECT_EQ(pathBytes(url), c.path);
        EXPECT_EQ(shownPath(url), c.shown);
        // Dropping three characters removes "/a/" and leaves the name, including the note about
        // its encoding.
        EXPECT_EQ(shownName(url), c.shown.mid(3));
        EXPECT_EQ(pathKey(url), c.key);
        keys.insert(pathKey(url));
    }
    // Five paths must give five keys; above all, "dir" with the byte ff and the literal "dir%FF"
    // must differ.
    EXPECT_EQ(keys.size(), qsizetype(std::size(cases)));
}

// A name travels as text with its stray bytes kept, and comes back as the same bytes.
TEST(FileUrl, NamesCarryTheirBytesThroughText)
{
    for (const QByteArray& name : {QByteArray("plain"), QByteArray("dir\xff"), QByteArray("\xfe\xff"),
                                   QByteArray("caf\xc3\xa9\xe9.txt"), QByteArray("lit\xef\xbf\xbd\xff"),
                                   QByteArray("\xf0\x9f\x98\x80\xc3"), QByteArray("dir%FF")}) {
        SCOPED_TRACE(name.toStdString());
        const QString carried = nameCarryingBytes(name);
        EXPECT_EQ(nameBytes(carried), name);
        // U+FFFD may appear in the carried text only where the name really holds that character,
        // ef bf bd in UTF-8. A stray byte must not turn into it, or the two could not be told
        // apart.
        EXPECT_EQ(carried.contains(QChar(0xFFFD)), name.contains("\xef\xbf\xbd"));
    }
    EXPECT_EQ(nameCarryingBytes("dir%FF"), QStringLiteral("dir%FF"));
    // A surrogate pair is a character, never a carried byte.
    EXPECT_EQ(nameBytes(QStringLiteral("\U0001F600")), QByteArray("\xf0\x9f\x98\x80"));
}

// What a person types in a field that showed a name with stray bytes: each U+FFFD left where it
// stood keeps its byte; a U+FFFD typed anew is refused.
TEST(FileUrl, TypedNamesKeepTheBytesTheyShowed)
{
    const QChar r(0xFFFD);
    // An empty `bytes` means the typed name must be refused. In "one of two removed" the remaining
    // mark follows the "-", so it stands for ff and not for fe. In "a U+FFFD typed anew" two marks
    // face a single stray byte, so one of them has no byte to keep.
    struct Case {
        const char* what;
        QByteArray original;
        QString typed;
        std::optional<QByteArray> bytes;
    } cases[] = {
        {"appended", "dir\xff", QStringLiteral("dir") + r + "x2", QByteArray("dir\xffx2")},
        {"prefixed", "dir\xff", QStringLiteral("my ") + "dir" + r, QByteArray("my dir\xff")},
        {"two bytes, the middle changed", "a\xfe-\xff", QStringLiteral("a") + r + "+" + r, QByteArray("a\xfe+\xff")},
        {"one of two removed", "a\xfe-\xff", QStringLiteral("a-") + r, QByteArray("a-\xff")},
        {"every byte removed", "dir\xff", QStringLiteral("dir"), QByteArray("dir")},
        {"a real U+FFFD kept", "lit\xef\xbf\xbd\xff", QStringLiteral("lit") + r + r + "!",
         QByteArray("lit\xef\xbf\xbd\xff!")},
        {"a literal %FF stays text", "dir\xff", QStringLiteral("dir%FFx2"), QByteArray("dir%FFx2")},
        {"a U+FFFD typed anew", "dir\xff", QStringLiteral("d") + r + "r" + r, std::nullopt},
        {"a U+FFFD pasted where none stood", "dir\xff", QStringLiteral("dir") + r + "x" + r, std::nullopt},
        {"a valid name takes U+FFFD as itself", "plain", QStringLiteral("pl") + r, QByteArray("pl\xef\xbf\xbd")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Result<QString> typed = typedName(c.original, c.typed);
        // This has to be an ASSERT: the lines below read the name or the error according to
        // `c.bytes`, so the result must be in the matching state.
        ASSERT_EQ(typed.ok(), c.bytes.has_value());
        if (c.bytes)
            EXPECT_EQ(nameBytes(*typed), *c.bytes);
        else
            EXPECT_TRUE(typed.error().text().contains(QStringLiteral("type the name without it")));
    }
    // The field shows one U+FFFD for each stray byte, which is the text the cases above start
    // their edits from.
    EXPECT_EQ(editableName("a\xfe-\xff"), QStringLiteral("a") + r + "-" + r);
}
