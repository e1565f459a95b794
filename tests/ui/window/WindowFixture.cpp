#include "WindowFixture.h"

#include "ui/standins/ThemeColors.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPalette>

#include <sys/xattr.h>
#include <unistd.h>

namespace dozi::test {

WindowFixture::WindowFixture()
{
    const QString home = temp.file(QStringLiteral("home"));
    for (const char* dir : {"Desktop", "Documents", "Downloads", "Projects/Sub", "Projects/deep/one/two/three/four"})
        makeDir(home + QLatin1Char('/') + QString::fromLatin1(dir));
    const QString projects = home + QStringLiteral("/Projects/");
    writeFile(projects + QStringLiteral("a.png"), QByteArray(1000, 'a'));
    writeFile(projects + QStringLiteral("b.jpg"), QByteArray(2000, 'b'));
    writeFile(projects + QStringLiteral("report.pdf"), "pdf");
    writeFile(projects + QStringLiteral("song.mp3"), "mp3");
    writeFile(projects + QStringLiteral("clip.mp4"), "mp4");
    writeFile(projects + QStringLiteral("bundle.zip"), "zip");
    writeFile(projects + QStringLiteral("notes.txt"), "notes\n");
    writeFile(projects + QStringLiteral("tagged.txt"), "tagged\n");
    writeFile(projects + QStringLiteral(".hidden"), "hidden\n");
    (void)::symlink("notes.txt", (projects + QStringLiteral("link-to-notes")).toLocal8Bit().constData());
    const QByteArray tags = "Red";
    (void)::setxattr((projects + QStringLiteral("tagged.txt")).toLocal8Bit().constData(), "user.xdg.tags",
                     tags.constData(), size_t(tags.size()), 0);
}

WindowFixture::~WindowFixture()
{
    window.reset();
    app.reset();
    settleViews();
}

MainWindowView* WindowFixture::openWindow(const QUrl& start, QSize size)
{
    app = model(start);
    settle(*app);
    window = std::make_unique<MainWindowView>(app.get());
    window->resize(size);
    window->show();
    QApplication::setActiveWindow(window.get());
    window->activateWindow();
    waitListed(app->activePane());
    return window.get();
}

void WindowFixture::waitListed(PaneModel* pane)
{
    EXPECT_TRUE(waitFor([pane] {
        return !pane->isLoading() && (pane->loadedLocation() == pane->location() || pane->error().has_value());
    }));
    settleViews();
}

void WindowFixture::settleViews()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

void useAppearance(bool dark)
{
    QPalette palette;
    if (dark) {
        palette.setColor(QPalette::Window, QColor(0x2D, 0x2D, 0x2B));
        palette.setColor(QPalette::WindowText, QColor(0xED, 0xED, 0xE8));
        palette.setColor(QPalette::Base, QColor(0x36, 0x36, 0x33));
        palette.setColor(QPalette::AlternateBase, QColor(0x30, 0x30, 0x2E));
        palette.setColor(QPalette::Text, QColor(0xED, 0xED, 0xE8));
        palette.setColor(QPalette::Button, QColor(0x3A, 0x3A, 0x37));
        palette.setColor(QPalette::ButtonText, QColor(0xED, 0xED, 0xE8));
        palette.setColor(QPalette::PlaceholderText, QColor(0xA8, 0xA7, 0x9F));
    } else {
        palette.setColor(QPalette::Window, QColor(0xF7, 0xF6, 0xF2));
        palette.setColor(QPalette::WindowText, QColor(0x1F, 0x1F, 0x1D));
        palette.setColor(QPalette::Base, QColor(0xFF, 0xFF, 0xFF));
        palette.setColor(QPalette::Text, QColor(0x1F, 0x1F, 0x1D));
        palette.setColor(QPalette::Button, QColor(0xEE, 0xED, 0xE8));
        palette.setColor(QPalette::ButtonText, QColor(0x1F, 0x1F, 0x1D));
        palette.setColor(QPalette::PlaceholderText, QColor(0x6B, 0x6A, 0x64));
    }
    palette.setColor(QPalette::Highlight, QColor(0x2F, 0x7D, 0x6D));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    QApplication::setPalette(palette);
}

void saveShot(QWidget* widget, const QString& issue, const QString& name)
{
    const QString root = qEnvironmentVariableIsSet("DOZI_SHOTS") ? qEnvironmentVariable("DOZI_SHOTS")
                                                                 : QStringLiteral(DOZI_TEST_TMP "/shots");
    const QString folder = root + QLatin1Char('/') + issue;
    QDir().mkpath(folder);
    const QString variant = ThemeColors::isDark() ? QStringLiteral("dark") : QStringLiteral("light");
    widget->grab().save(folder + QLatin1Char('/') + name + QLatin1Char('-') + variant + QStringLiteral(".png"));
}

} // namespace dozi::test
