/*
 * Checks how a path given as text is led back to the exact bytes of a name on disk, including
 * names that a QString cannot hold unchanged. Both tests build a real tree from raw bytes, then
 * run a table of cases through folderAtShownPath or itemAtShownPath. A case expects either one
 * byte path or std::nullopt, which covers missing, ambiguous and wrong-kind results alike. The two
 * lookups differ on the last component: the first wants a folder, the second also takes files and
 * links.
 */
#include "listing/ShownPathLookup.h"

#include "support/TempDir.h"

#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

using namespace dozi;
using namespace dozi::test;

namespace {

// Decoding puts this character in place of an invalid byte, so different bytes such as 0xFE and
// 0xFF read the same and the text alone cannot tell them apart.
const QChar stray(0xFFFD);

// What is typed, and the path on disk it names (nothing when none).
struct LookupCase {
    const char* what;
    QString typed;
    // Kept as bytes, because converting to text would lose the very difference being tested.
    std::optional<QByteArray> found;
};

// Folders whose names are not valid UTF-8, as text finds them: Qt's U+FFFD and the shown
// form with " (invalid encoding)", nested, ambiguous, missing, and not a folder.
TEST(ShownPathLookup, FindsTheOneFolderANameReadsAs)
{
    TempDir temp;
    const QByteArray root = QFile::encodeName(temp.path());
    // The order matters: mkdir makes one level at a time, so "/caf\xff" has to come before the
    // folder inside it. The bytes EF BF BD are the valid UTF-8 form of U+FFFD, unlike the stray
    // bytes in the other names.
    for (const QByteArray& folder : {QByteArray("/plain"), QByteArray("/caf\xff"), QByteArray("/caf\xff/in\xfe"),
                                     QByteArray("/twin\xfe"), QByteArray("/twin\xff"), QByteArray("/lit\xef\xbf\xbd"),
                                     QByteArray("/a\xff b")})
        ASSERT_EQ(::mkdir((root + folder).constData(), 0755), 0) << folder.toStdString();
    const int file = ::open((root + "/file\xff").constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(file, 0);
    ::close(file);

    const QString base = temp.path();
    // Both twin folders read as "twin" followed by U+FFFD, so that text has two matches and the
    // answer is nothing rather than a pick of one. "lit" with the same character has one match and
    // is found.
    const LookupCase cases[] = {
        {"valid UTF-8 as written", base + "/plain", root + "/plain"},
        {"a trailing slash", base + "/plain/", root + "/plain"},
        {"Qt's reading of a stray byte", base + "/caf" + stray, root + "/caf\xff"},
        {"the shown name", base + "/caf" + stray + " (invalid encoding)", root + "/caf\xff"},
        {"nested", base + "/caf" + stray + "/in" + stray, root + "/caf\xff/in\xfe"},
        {"the shown path, its note once at the end", base + "/caf" + stray + "/in" + stray + " (invalid encoding)",
         root + "/caf\xff/in\xfe"},
        {"a name with a space", base + "/a" + stray + " b", root + "/a\xff b"},
        {"a real U+FFFD in a valid name", base + "/lit" + stray, root + "/lit\xef\xbf\xbd"},
        {"two folders read alike", base + "/twin" + stray, std::nullopt},
        {"a file, not a folder", base + "/file" + stray, std::nullopt},
        {"nothing reads so", base + "/gone" + stray, std::nullopt},
        {"a missing folder", base + "/plain/gone", std::nullopt},
        {"below a missing folder", base + "/gone/in" + stray, std::nullopt},
        {"a relative path", QStringLiteral("plain"), std::nullopt},
    };
    for (const LookupCase& c : cases)
        EXPECT_EQ(folderAtShownPath(c.typed), c.found) << c.what;
}

// Any item, as the reference dialog finds what was typed or picked: files, folders and links
// (even dangling) by the same readings; every component before the last is a folder.
TEST(ShownPathLookup, FindsTheOneItemANameReadsAs)
{
    TempDir temp;
    const QByteArray root = QFile::encodeName(temp.path());
    ASSERT_EQ(::mkdir((root + "/caf\xff").constData(), 0755), 0);
    for (const QByteArray& name : {QByteArray("/caf\xff.txt"), QByteArray("/caf\xff/in\xfe.txt"),
                                   QByteArray("/say \"hi\".txt")}) {
        const int file = ::open((root + name).constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(file, 0);
        ::close(file);
    }
    // The target does not exist, so this link is found only if the last component is looked at
    // without following it.
    ASSERT_EQ(::symlink("gone", (root + "/link\xff").constData()), 0);

    const QString base = temp.path();
    // "caf\xff.txt" is a file, so it is found as the last component but gives nothing when "/in"
    // follows it.
    const LookupCase cases[] = {
        {"a file by Qt's reading", base + "/caf" + stray + ".txt", root + "/caf\xff.txt"},
        {"a file by its shown name", base + "/caf" + stray + ".txt (invalid encoding)", root + "/caf\xff.txt"},
        {"a file in such a folder", base + "/caf" + stray + "/in" + stray + ".txt (invalid encoding)",
         root + "/caf\xff/in\xfe.txt"},
        {"a name with quotes", base + "/say \"hi\".txt", root + "/say \"hi\".txt"},
        {"a folder", base + "/caf" + stray, root + "/caf\xff"},
        {"a dangling link", base + "/link" + stray, root + "/link\xff"},
        {"a file taken for a folder", base + "/caf" + stray + ".txt/in", std::nullopt},
        {"nothing reads so", base + "/gone" + stray + ".txt", std::nullopt},
    };
    for (const LookupCase& c : cases)
        EXPECT_EQ(itemAtShownPath(c.typed), c.found) << c.what;
}

} // namespace
