#include "common/FileUrl.h"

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
    EXPECT_EQ(urlPath(parentUrl(fileUrl(QStringLiteral("/a")))), QStringLiteral("/"));
}

TEST(FileUrl, RecordTextMustBeAnAbsoluteFileUrl)
{
    QUrl url;
    for (const char* text : {"relative/path", "http://host/a", "file:relative", "", "file://"})
        EXPECT_FALSE(parseFileUrlRecord(QString::fromUtf8(text), &url)) << text;
}

TEST(FileUrl, Utf8Validity)
{
    EXPECT_TRUE(isValidUtf8("Café"));
    EXPECT_FALSE(isValidUtf8("\xff"));
    EXPECT_FALSE(isValidUtf8("\xc3"));
}
