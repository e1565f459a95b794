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

const QChar stray(0xFFFD);

// Folders whose names are not valid UTF-8, as text finds them: Qt's U+FFFD and the shown
// form with " (invalid encoding)", nested, ambiguous, missing, and not a folder.
TEST(ShownPathLookup, FindsTheOneFolderANameReadsAs)
{
    TempDir temp;
    const QByteArray root = QFile::encodeName(temp.path());
    for (const QByteArray& folder : {QByteArray("/plain"), QByteArray("/caf\xff"), QByteArray("/caf\xff/in\xfe"),
                                     QByteArray("/twin\xfe"), QByteArray("/twin\xff"), QByteArray("/lit\xef\xbf\xbd"),
                                     QByteArray("/a\xff b")})
        ASSERT_EQ(::mkdir((root + folder).constData(), 0755), 0) << folder.toStdString();
    const int file = ::open((root + "/file\xff").constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(file, 0);
    ::close(file);

    const QString base = temp.path();
    const struct Case {
        const char* what;
        QString typed;
        std::optional<QByteArray> found;
    } cases[] = {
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
    for (const Case& c : cases)
        EXPECT_EQ(folderAtShownPath(c.typed), c.found) << c.what;
}

} // namespace
