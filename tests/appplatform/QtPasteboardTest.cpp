/*
 * Writes file lists through DoziFileClipboard onto a QtPasteboard and checks the result from up to
 * three sides: the clipboard object's own read, the QMimeData that Qt holds and, on an X server,
 * xclip running as a separate process. All tests share the application's one clipboard, so each
 * begins with a write of its own and never relies on what was there before. Work that finishes
 * later needs the event loop, so the helpers run events between a write and the checks that depend
 * on it.
 */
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

// The space in the first name makes the URL form (a%20b) differ from the path form (a b), so a
// check can tell which of the two it was given.
const QList<QUrl> files{QUrl::fromLocalFile(QStringLiteral("/files/a b.txt")),
                        QUrl::fromLocalFile(QStringLiteral("/files/c.txt"))};

// Runs events for about 200 ms (20 rounds of 10 ms) with nothing to stop it early. That suits
// checks that something did not change; settleUntil serves those that wait for a known result.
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
    // The text form holds bare paths, unescaped, with a newline between them and none at the end.
    EXPECT_EQ(data->text(), QStringLiteral("/files/a b.txt\n/files/c.txt"));
    // The write asked for a move, yet this form says "copy": other programs are offered a plain
    // copy, and the move shows up in clipboard.read() instead.
    EXPECT_TRUE(data->data(QStringLiteral("x-special/gnome-copied-files")).startsWith("copy\n"));

    // Plain text from elsewhere: no files, no pending move.
    QGuiApplication::clipboard()->setText(QStringLiteral("hello"));
    settle();
    const DoziFileClipboard::Contents after = clipboard.read();
    EXPECT_TRUE(after.urls.isEmpty());
    EXPECT_FALSE(after.move);
    EXPECT_FALSE(clipboard.pendingMove().has_value());
}

// Runs xclip to its end and returns what it printed. A program that cannot start gives empty
// output, which the callers' content checks then catch.
QByteArray xclip(const QStringList& arguments, const QByteArray& input = {})
{
    QProcess process;
    process.start(QStringLiteral("xclip"), arguments);
    // Closing the channel gives xclip its end of input; without that it would keep reading. Calls
    // that only read pass no input and skip this.
    if (!input.isEmpty()) {
        process.write(input);
        process.closeWriteChannel();
    }
    // Our process owns the selection: answer xclip's request while it waits.
    for (int i = 0; i < 500 && process.state() != QProcess::NotRunning; ++i) {
        QCoreApplication::processEvents();
        // Each wait is short so that control returns to the event loop; one long wait would leave
        // xclip's request unanswered and both sides waiting. 500 rounds of 10 ms bound the whole
        // at about five seconds.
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
    // Two outside reads have happened by now. Reading is not pasting, so the move must survive
    // them.
    EXPECT_TRUE(clipboard.read().move);

    // Here another process takes the selection over, so the files and the pending move must both
    // go, just as after setText in this process.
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
    // Holds a raw 0xFF byte and also the three characters %FF, so decoding or encoding once too
    // often would turn one into the other.
    const QByteArray raw("/files/dir\xff/x%FF");
    auto board = std::make_shared<QtPasteboard>(QGuiApplication::clipboard());
    DoziFileClipboard clipboard(board);
    ASSERT_TRUE(clipboard.write({fileUrlFromBytes(raw), files[0]}, false));
    settle();
    // value(0) gives an empty URL when the list is empty, so a failed read fails the comparison
    // instead of indexing past the end.
    EXPECT_EQ(pathBytes(clipboard.read().urls.value(0)), raw);
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    // Compared as bytes, because text() would decode the raw 0xFF and lose it. One such path makes
    // the whole form go out as bytes, the ordinary path included.
    EXPECT_EQ(data->data(QStringLiteral("text/plain")), raw + "\n/files/a b.txt");
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    const QByteArray plain = xclip({QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                    QStringLiteral("-t"), QStringLiteral("text/plain")});
    EXPECT_EQ(plain, raw + "\n/files/a b.txt");
}

// Processes events until `done` holds (at most ten seconds).
template <typename Done>
bool settleUntil(Done done)
{
    for (int i = 0; i < 1000 && !done(); ++i) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Asks once more, so a condition met in the last round still counts. The condition is called
    // many times and must bear that.
    return done();
}

QList<QUrl> longList(const QString& prefix)
{
    QList<QUrl> urls;
    // The bound is inclusive, so the list is one longer than writtenAtOnce: 1001 files, numbered 0
    // to 1000.
    for (int i = 0; i <= QtPasteboard::writtenAtOnce; ++i)
        urls.append(QUrl::fromLocalFile(QStringLiteral("/files/%1 %2.txt").arg(prefix).arg(i)));
    return urls;
}

// A long list reaches the clipboard once its forms are written on the pool: this process reads
// it at once, a later write replaces it, and a change of the clipboard meanwhile wins over it.
TEST(QtPasteboard, ALongListIsPutOnTheClipboardOnceWritten)
{
    auto board = std::make_shared<QtPasteboard>(QGuiApplication::clipboard());
    DoziFileClipboard clipboard(board);
    const QList<QUrl> first = longList(QStringLiteral("first"));
    ASSERT_TRUE(clipboard.write(first, true));
    // No events have run since the write, so this answer cannot depend on the clipboard having
    // been filled yet.
    const DoziFileClipboard::Contents read = clipboard.read();
    EXPECT_EQ(read.urls, first);
    EXPECT_TRUE(read.move);
    ASSERT_TRUE(settleUntil([&] {
        const QMimeData* now = QGuiApplication::clipboard()->mimeData();
        return now && now->urls().size() == first.size();
    }));
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    EXPECT_EQ(data->urls(), first);
    // Every entry ends in CRLF, so splitting at the newline leaves a "\r" on each line and an
    // empty piece after the last: 1001 files give 1002 pieces, with the last file at index 1000.
    // In its name, "%201000" is an encoded space followed by 1000.
    const QList<QByteArray> lines = data->data(QStringLiteral("text/uri-list")).split('\n');
    ASSERT_EQ(lines.size(), first.size() + 1);
    EXPECT_EQ(lines.front(), "file:///files/first%200.txt\r");
    EXPECT_EQ(lines[lines.size() - 2], "file:///files/first%201000.txt\r");
    EXPECT_EQ(data->text().count(QLatin1Char('\n')), first.size() - 1);
    EXPECT_TRUE(clipboard.read().move);

    // A short list written while a long one is written is the one that stays.
    ASSERT_TRUE(clipboard.write(longList(QStringLiteral("second")), false));
    ASSERT_TRUE(clipboard.write(files, false));
    // The fixed wait gives the outdated long list time to land if it were going to; waiting for
    // the short list would end at once and prove nothing.
    settle();
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->urls(), files);
    EXPECT_EQ(clipboard.read().urls, files);

    // Another program's text put on the clipboard while a long list is written.
    ASSERT_TRUE(clipboard.write(longList(QStringLiteral("third")), true));
    QGuiApplication::clipboard()->setText(QStringLiteral("hello"));
    settle();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("hello"));
    EXPECT_TRUE(clipboard.read().urls.isEmpty());
    EXPECT_FALSE(clipboard.pendingMove().has_value());
}

// What other programs read for names that URLs, plain text and the GNOME list each write in
// their own way: a space, "%", a newline, "#" and "?", text that is not ASCII, and a byte that
// is not UTF-8 (plain text then carries the paths' bytes).
struct CopiedForm {
    const char* what;
    QList<QByteArray> paths;
    QByteArray uriList;
    QByteArray plain;
    // What QMimeData::text() returns: the plain form decoded as UTF-8, where a byte that is not
    // UTF-8 becomes a replacement character.
    QString text;
    QByteArray gnome;
};

// In both URL forms "%" becomes %25, so the characters %FF turn into %25FF while the raw byte 0xFF
// turns into %FF. The URI list ends with CRLF; the GNOME list has no newline at its end.
const CopiedForm copiedForms[] = {
    {"text names",
     {"/files/a b.txt", "/files/100%.txt", "/files/line\nbreak", "/files/\xc3\xa9#?.txt"},
     "file:///files/a%20b.txt\r\nfile:///files/100%25.txt\r\nfile:///files/line%0Abreak\r\n"
     "file:///files/%C3%A9%23%3F.txt\r\n",
     "/files/a b.txt\n/files/100%.txt\n/files/line\nbreak\n/files/\xc3\xa9#?.txt",
     QString::fromUtf8("/files/a b.txt\n/files/100%.txt\n/files/line\nbreak\n/files/\xc3\xa9#?.txt"),
     "copy\nfile:///files/a%20b.txt\nfile:///files/100%25.txt\nfile:///files/line%0Abreak\n"
     "file:///files/%C3%A9%23%3F.txt"},
    {"a name that is not text",
     {"/files/a b.txt", "/files/dir\xff/x%FF"},
     "file:///files/a%20b.txt\r\nfile:///files/dir%FF/x%25FF\r\n",
     "/files/a b.txt\n/files/dir\xff/x%FF",
     QString::fromUtf8("/files/a b.txt\n/files/dir\xff/x%FF"),
     "copy\nfile:///files/a%20b.txt\nfile:///files/dir%FF/x%25FF"},
};

// Builds the URLs from bytes, since going through a QString would lose a byte that is not UTF-8.
QList<QUrl> urlsOf(const QList<QByteArray>& paths)
{
    QList<QUrl> urls;
    for (const QByteArray& path : paths)
        urls.append(fileUrlFromBytes(path));
    return urls;
}

TEST(QtPasteboard, EveryFormHoldsTheNamesExactly)
{
    for (const CopiedForm& form : copiedForms) {
        SCOPED_TRACE(form.what);
        auto board = std::make_shared<QtPasteboard>(QGuiApplication::clipboard());
        DoziFileClipboard clipboard(board);
        const QList<QUrl> urls = urlsOf(form.paths);
        ASSERT_TRUE(clipboard.write(urls, false));
        // Read without running events: a list this short must be on the clipboard by the time
        // write returns.
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        ASSERT_NE(data, nullptr);
        // Compares the whole list, so an extra format or another order fails too.
        EXPECT_EQ(data->formats(), (QStringList{QStringLiteral("text/uri-list"), QStringLiteral("text/plain"),
                                                QStringLiteral("x-special/gnome-copied-files")}));
        EXPECT_EQ(data->data(QStringLiteral("text/uri-list")), form.uriList);
        EXPECT_EQ(data->data(QStringLiteral("text/plain")), form.plain);
        EXPECT_EQ(data->text(), form.text);
        EXPECT_EQ(data->data(QStringLiteral("x-special/gnome-copied-files")), form.gnome);
        EXPECT_TRUE(data->hasUrls());
        EXPECT_EQ(data->urls(), urls);
        const QList<QUrl> read = clipboard.read().urls;
        // Must stop here on a mismatch, because the loop below indexes form.paths by the size of
        // what was read.
        ASSERT_EQ(read.size(), form.paths.size());
        for (qsizetype i = 0; i < read.size(); ++i)
            EXPECT_EQ(pathBytes(read[i]), form.paths[i]);
    }
}

TEST(QtPasteboard, UnderX11OtherProgramsReadTheNamesExactly)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X server (CI runs it under xvfb-run)";
    for (const CopiedForm& form : copiedForms) {
        SCOPED_TRACE(form.what);
        auto board = std::make_shared<QtPasteboard>(QGuiApplication::clipboard());
        DoziFileClipboard clipboard(board);
        ASSERT_TRUE(clipboard.write(urlsOf(form.paths), false));
        settle();
        const auto read = [](const char* type) {
            return xclip({QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard"),
                          QStringLiteral("-t"), QString::fromLatin1(type)});
        };
        EXPECT_EQ(read("text/uri-list"), form.uriList);
        EXPECT_EQ(read("text/plain"), form.plain);
        EXPECT_EQ(read("x-special/gnome-copied-files"), form.gnome);
    }
}

} // namespace
} // namespace dozi
