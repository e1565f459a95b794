#include "platform/QtPasteboard.h"

#include "common/FileUrl.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace dozi {
namespace {

const QList<QUrl> files{QUrl::fromLocalFile(QStringLiteral("/files/a b.txt")),
                        QUrl::fromLocalFile(QStringLiteral("/files/c.txt"))};

void settle()
{
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

TEST(QtPasteboard, RoundTripOffscreen)
{
    auto board = std::make_shared<QtPasteboard>(QGuiApplication::clipboard());
    DoziFileClipboard clipboard(board);
    ASSERT_TRUE(clipboard.write(files, true));
    settle();
    const DoziFileClipboard::Contents read = clipboard.read();
    EXPECT_EQ(read.urls, files);
    EXPECT_TRUE(read.move);

    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->text(), QStringLiteral("/files/a b.txt\n/files/c.txt"));
    EXPECT_TRUE(data->data(QStringLiteral("x-special/gnome-copied-files")).startsWith("copy\n"));

    // Plain text from elsewhere: no files, no pending move.
    QGuiApplication::clipboard()->setText(QStringLiteral("hello"));
    settle();
    const DoziFileClipboard::Contents after = clipboard.read();
    EXPECT_TRUE(after.urls.isEmpty());
    EXPECT_FALSE(after.move);
    EXPECT_FALSE(clipboard.pendingMove().has_value());
}

QByteArray xclip(const QStringList& arguments, const QByteArray& input = {})
{
    QProcess process;
    process.start(QStringLiteral("xclip"), arguments);
    if (!input.isEmpty()) {
        process.write(input);
        process.closeWriteChannel();
    }
    // Our process owns the selection: answer xclip's request while it waits.
    for (int i = 0; i < 500 && process.state() != QProcess::NotRunning; ++i) {
        QCoreApplication::processEvents();
        process.waitForFinished(10);
    }
    return process.readAllStandardOutput();
}

TEST(QtPasteboard, UnderX11OtherProgramsSeeAPlainCopy)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X server (CI runs it under xvfb-run)";
    auto board = std::make_shared<QtPasteboard>(QGuiApplication::clipboard());
    DoziFileClipboard clipboard(board);
    ASSERT_TRUE(clipboard.write(files, true));
    settle();
    const QByteArray uris = xclip({QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                   QStringLiteral("-t"), QStringLiteral("text/uri-list")});
    EXPECT_TRUE(uris.contains("file:///files/a%20b.txt")) << uris.constData();
    EXPECT_TRUE(uris.contains("file:///files/c.txt"));
    const QByteArray gnome = xclip({QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                    QStringLiteral("-t"), QStringLiteral("x-special/gnome-copied-files")});
    EXPECT_TRUE(gnome.startsWith("copy")) << gnome.constData();
    EXPECT_TRUE(clipboard.read().move);

    xclip({QStringLiteral("-i"), QStringLiteral("-selection"), QStringLiteral("clipboard")}, "plain words");
    settle();
    const DoziFileClipboard::Contents read = clipboard.read();
    EXPECT_TRUE(read.urls.isEmpty());
    EXPECT_FALSE(read.move);
    EXPECT_FALSE(clipboard.pendingMove().has_value());
}

// A path that is not valid UTF-8 is copied as its exact bytes, not as its shown form.
TEST(QtPasteboard, APathThatIsNotTextIsCopiedAsItsBytes)
{
    const QByteArray raw("/files/dir\xff/x%FF");
    auto board = std::make_shared<QtPasteboard>(QGuiApplication::clipboard());
    DoziFileClipboard clipboard(board);
    ASSERT_TRUE(clipboard.write({fileUrlFromBytes(raw), files[0]}, false));
    settle();
    EXPECT_EQ(pathBytes(clipboard.read().urls.value(0)), raw);
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->data(QStringLiteral("text/plain")), raw + "\n/files/a b.txt");
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    const QByteArray plain = xclip({QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                    QStringLiteral("-t"), QStringLiteral("text/plain")});
    EXPECT_EQ(plain, raw + "\n/files/a b.txt");
}

} // namespace
} // namespace dozi
