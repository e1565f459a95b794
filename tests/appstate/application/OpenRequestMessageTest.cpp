// The message a second `dozi` sends the running one, read with the limits of both sides, and
// the URL each command-line argument becomes.
#include "state/application/OpenRequestMessage.h"

#include <QtEndian>

#include <gtest/gtest.h>

namespace dozi::test {
namespace {

using State = OpenRequestMessage::State;

QByteArray number(quint32 value)
{
    char bytes[4];
    qToBigEndian(value, bytes);
    return QByteArray(bytes, 4);
}

// A message by hand: the magic, the count and each argument's length and bytes.
QByteArray message(const QList<QByteArray>& arguments, const QByteArray& magic = "DOZI1")
{
    QByteArray out = magic + number(quint32(arguments.size()));
    for (const QByteArray& argument : arguments)
        out += number(quint32(argument.size())) + argument;
    return out;
}

TEST(OpenRequestMessage, EncodedArgumentsDecodeInOrder)
{
    const QStringList arguments{QStringLiteral("file:///tmp/a%20b.txt"), QStringLiteral("dozi://open?path=/tmp"),
                                QStringLiteral("file:///tmp/caf%C3%A9")};
    const Result<QByteArray> encoded = OpenRequestMessage::encode(arguments);
    ASSERT_TRUE(encoded.ok());
    EXPECT_EQ(*encoded, message({"file:///tmp/a%20b.txt", "dozi://open?path=/tmp", "file:///tmp/caf%C3%A9"}));
    const auto decoded = OpenRequestMessage::decode(*encoded);
    EXPECT_EQ(decoded.state, State::complete);
    EXPECT_EQ(decoded.arguments, arguments);
    // No arguments is a request too: a new window.
    const auto empty = OpenRequestMessage::decode(*OpenRequestMessage::encode({}));
    EXPECT_EQ(empty.state, State::complete);
    EXPECT_TRUE(empty.arguments.isEmpty());
}

TEST(OpenRequestMessage, LimitsAndDamageTable)
{
    const QByteArray longest(OpenRequestMessage::maxArgumentBytes, 'a');
    QList<QByteArray> tooMany;
    for (int i = 0; i <= OpenRequestMessage::maxArguments; ++i)
        tooMany.append("file:///x");
    QList<QByteArray> heavy; // 64 arguments of 16 KiB: 1 MiB of text and the framing on top
    for (int i = 0; i < 64; ++i)
        heavy.append(longest);
    const QByteArray whole = message({"file:///a", "file:///b"});

    struct Case {
        const char* name;
        QByteArray bytes;
        State expected;
    };
    const std::vector<Case> cases{
        {"the longest argument", message({longest}), State::complete},
        {"257 arguments", message(tooMany), State::malformed},
        {"an argument of 16 KiB + 1", message({longest + "a"}), State::malformed},
        {"a count alone, truncated", whole.left(9), State::incomplete},
        {"truncated inside an argument", whole.left(whole.size() - 1), State::incomplete},
        {"a magic prefix, truncated", QByteArray("DOZ"), State::incomplete},
        {"bad magic", message({"file:///a"}, "DOZI2"), State::malformed},
        {"bytes after the message", whole + "x", State::malformed},
        {"1 MiB + 1 in all", QByteArray(OpenRequestMessage::maxMessageBytes + 1, 'D'), State::malformed},
        {"over 1 MiB of valid framing", message(heavy), State::malformed},
        {"an argument that is not UTF-8", message({"file:///\xff"}), State::malformed},
    };
    for (const Case& c : cases) {
        const auto decoded = OpenRequestMessage::decode(c.bytes);
        EXPECT_EQ(decoded.state, c.expected) << c.name;
        if (decoded.state != State::complete) {
            EXPECT_TRUE(decoded.arguments.isEmpty()) << c.name;
        }
    }
}

TEST(OpenRequestMessage, EncodingRefusesWhatTheServerWouldRefuse)
{
    QStringList tooMany;
    for (int i = 0; i <= OpenRequestMessage::maxArguments; ++i)
        tooMany.append(QStringLiteral("file:///x"));
    EXPECT_FALSE(OpenRequestMessage::encode(tooMany).ok());
    EXPECT_FALSE(OpenRequestMessage::encode({QString(OpenRequestMessage::maxArgumentBytes + 1, QLatin1Char('a'))}).ok());
    QStringList heavy;
    for (int i = 0; i < 64; ++i)
        heavy.append(QString(OpenRequestMessage::maxArgumentBytes, QLatin1Char('a')));
    EXPECT_FALSE(OpenRequestMessage::encode(heavy).ok());
}

TEST(OpenRequestMessage, ArgumentsBecomeURLs)
{
    struct Case {
        QByteArray argument;
        bool exists;
        QString expected;
    };
    const std::vector<Case> cases{
        {"/home/u/a b.txt", true, QStringLiteral("file:///home/u/a%20b.txt")},
        {"SUB/file.txt", true, QStringLiteral("file:///work/here/SUB/file.txt")},
        {"../up/./x", false, QStringLiteral("file:///work/up/x")},
        {".", true, QStringLiteral("file:///work/here")},
        {"caf\xc3\xa9", true, QStringLiteral("file:///work/here/caf%C3%A9")},
        // Bytes that are not UTF-8 stay percent-encoded.
        {"bad\xff", true, QStringLiteral("file:///work/here/bad%FF")},
        {"dozi://open?path=/tmp", false, QStringLiteral("dozi://open?path=/tmp")},
        {"file:///tmp/x", false, QStringLiteral("file:///tmp/x")},
        {"https://example.org/", false, QStringLiteral("https://example.org/")},
        // A relative name that looks like a URL but is an item stays a path.
        {"a:b.txt", true, QStringLiteral("file:///work/here/a:b.txt")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OpenRequestMessage::argumentURL(c.argument, "/work/here", c.exists), c.expected) << c.argument.constData();
}

} // namespace
} // namespace dozi::test
