// The preview window on fixture files: what each kind shows, the bounds that keep a hostile
// file from costing memory or blocking, and paging through the controller's items.
#include "support/TempDir.h"

#include "AppStateFixture.h"
#include "common/FileUrl.h"
#include "listing/DirectoryService.h"
#include "state/tools/PreviewController.h"
#include "ui/shell/PreviewWindow.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QPdfWriter>
#include <QtEndian>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <zlib.h>

namespace dozi::test {
namespace {

using Kind = PreviewContent::Kind;

// A PNG whose header declares the given size (the pixels are a 4×4 image's).
QByteArray pngDeclaring(quint32 width, quint32 height)
{
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // IHDR: 8 bytes of signature, 4 of length, 4 of type, then width and height.
    qToBigEndian(width, png.data() + 16);
    qToBigEndian(height, png.data() + 20);
    const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef*>(png.constData() + 12), 17));
    qToBigEndian(crc, png.data() + 29);
    return png;
}

struct PreviewTest : ::testing::Test {
    PreviewTest()
    {
        QImage image(640, 400, QImage::Format_RGB32);
        image.fill(QColor(40, 120, 200));
        QPainter painter(&image);
        painter.fillRect(120, 80, 400, 240, QColor(250, 200, 40));
        painter.end();
        image.save(temp.file(QStringLiteral("photo.png")));
        writeFile(temp.file(QStringLiteral("notes.txt")), "first line\nsecond line \xff\n<b>not bold</b>\n");
        writeFile(temp.file(QStringLiteral("data.bin")), QByteArray(1000, '\x01'));
        writeFile(temp.file(QStringLiteral("huge.png")), pngDeclaring(60000, 60000));
        writeFile(temp.file(QStringLiteral("broken.png")), "not a png at all");
        QPdfWriter pdf(temp.file(QStringLiteral("paper.pdf")));
        QPainter page(&pdf);
        page.setFont(QFont(QStringLiteral("DejaVu Sans"), 28));
        page.drawText(QRect(0, 0, pdf.width(), pdf.height() / 3), Qt::AlignCenter, QStringLiteral("Quarterly report"));
        page.end();
        mkfifo(QFile::encodeName(temp.file(QStringLiteral("pipe.txt"))).constData(), 0600);
        shots = QString::fromUtf8(qgetenv("DOZI_SHOTS"));
    }

    PreviewContent load(const char* name) { return PreviewContent::load(temp.url(QString::fromUtf8(name)), {800, 600}); }

    // Shows the items in a real window and waits until the current one is on screen.
    void showAll(PreviewWindow& window, PreviewController& controller, const std::vector<QString>& names, int first)
    {
        std::vector<FileEntry> entries;
        for (const QString& name : names) {
            Result<FileEntry> entry = DirectoryService::entry(temp.url(name));
            ASSERT_TRUE(entry.ok());
            entries.push_back(*entry);
        }
        controller.setPanel(std::shared_ptr<PreviewPanel>(&window, [](PreviewPanel*) {}));
        controller.show({entries[size_t(first)]}, entries);
        ASSERT_TRUE(waitFor([&] { return !window.isLoading(); }));
    }
    void keep(PreviewWindow& window, const QString& name)
    {
        if (!shots.isEmpty())
            window.grab().save(shots + QLatin1Char('/') + name + QStringLiteral(".png"));
    }

    TempDir temp;
    QString shots;
};

TEST_F(PreviewTest, EachKindShowsAsItShould)
{
    const PreviewContent photo = load("photo.png");
    EXPECT_EQ(photo.kind, Kind::image);
    EXPECT_EQ(photo.image.size(), QSize(640, 400));
    const PreviewContent text = load("notes.txt");
    EXPECT_EQ(text.kind, Kind::text);
    EXPECT_EQ(text.text, QStringLiteral("first line\nsecond line \uFFFD\n<b>not bold</b>\n"));
    const PreviewContent paper = load("paper.pdf");
    EXPECT_EQ(paper.kind, Kind::pdf);
    EXPECT_FALSE(paper.image.isNull());
    EXPECT_LE(paper.image.width(), 800);
    const PreviewContent unknown = load("data.bin");
    EXPECT_EQ(unknown.kind, Kind::icon);
    EXPECT_EQ(unknown.name, QStringLiteral("data.bin"));
    EXPECT_EQ(unknown.size, 1000);
}

TEST_F(PreviewTest, HostileFilesShowTheIcon)
{
    EXPECT_EQ(load("huge.png").kind, Kind::icon) << "60000×60000 declared";
    EXPECT_EQ(load("broken.png").kind, Kind::icon);
    EXPECT_EQ(load("missing.txt").kind, Kind::icon);
    // A FIFO is never opened for reading in a way that waits for a writer.
    const auto began = std::chrono::steady_clock::now();
    const PreviewContent pipe = load("pipe.txt");
    EXPECT_EQ(pipe.kind, Kind::icon);
    EXPECT_FALSE(pipe.size);
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(2));
    // Text is read only up to its bound.
    writeFile(temp.file(QStringLiteral("long.txt")), QByteArray(PreviewContent::textLimit * 3, 'x'));
    EXPECT_EQ(load("long.txt").text.size(), PreviewContent::textLimit);
}

TEST_F(PreviewTest, WindowPagesThroughTheItemsAndClosesWithSpace)
{
    PreviewWindow window;
    PreviewController controller;
    const std::vector<QString> names{QStringLiteral("photo.png"), QStringLiteral("notes.txt"),
                                     QStringLiteral("paper.pdf"), QStringLiteral("data.bin")};
    showAll(window, controller, names, 0);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("photo.png"));
    EXPECT_EQ(window.shownKind(), Kind::image);
    keep(window, QStringLiteral("preview-image"));

    const std::vector<std::pair<QString, Kind>> pages{
        {QStringLiteral("notes.txt"), Kind::text}, {QStringLiteral("paper.pdf"), Kind::pdf},
        {QStringLiteral("data.bin"), Kind::icon}, {QStringLiteral("data.bin"), Kind::icon}};
    for (const auto& [title, kind] : pages) {
        QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &right);
        ASSERT_TRUE(waitFor([&] { return !window.isLoading(); }));
        EXPECT_EQ(window.windowTitle(), title);
        EXPECT_EQ(window.shownKind(), kind);
        keep(window, QStringLiteral("preview-") + QFileInfo(title).completeSuffix());
    }
    QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &left);
    ASSERT_TRUE(waitFor([&] { return !window.isLoading(); }));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("paper.pdf"));
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &space);
    EXPECT_FALSE(window.isVisible());

    // Shown again from the controller, on the item asked for.
    showAll(window, controller, names, 1);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("notes.txt"));
}

} // namespace
} // namespace dozi::test
