/*
 * Puts a real main window over a small home tree on disk and lets tests take pictures of its
 * widgets in either appearance. The constructor writes the tree; openWindow then builds the model
 * first and the window on top of it, since the window points at the model, and teardown goes the
 * other way round. Waiting means running the event loop, first until the pane has a result, then a
 * few rounds more for the views. The appearance belongs to the whole application, so
 * inBothAppearances hands it back light.
 */
#include "WindowFixture.h"

#include "ui/kit/Tint.h"
#include "ui/theme/DoziTheme.h"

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
    // Both are closed here, not left to member destruction, so that the event rounds after them
    // run while the base fixture still stands.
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
    // An error ends the wait as well as a listing does. Comparing the two locations rules out a
    // pane that is idle but still holds the folder before.
    EXPECT_TRUE(waitFor([pane] {
        return !pane->isLoading() && (pane->loadedLocation() == pane->location() || pane->error().has_value());
    }));
    settleViews();
}

void WindowFixture::settleViews()
{
    // Handling one event can post another, so a single round may leave work behind.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

void WindowFixture::inBothAppearances(const QUrl& start, QSize size, const std::function<void()>& shoot)
{
    for (const bool dark : {false, true}) {
        useAppearance(dark);
        openWindow(start, size);
        shoot();
        window.reset();
        app.reset();
        settleViews();
    }
    useAppearance(false);
}

void useAppearance(bool dark)
{
    DoziTheme::setEffectiveDark(dark);
    QApplication::setPalette(DoziTheme::palette(dark ? Appearance::dark : Appearance::light));
}

void saveShot(QWidget* widget, const QString& issue, const QString& name)
{
    const QString root = qEnvironmentVariableIsSet("DOZI_SHOTS") ? qEnvironmentVariable("DOZI_SHOTS")
                                                                 : QStringLiteral(DOZI_TEST_TMP "/shots");
    const QString folder = root + QLatin1Char('/') + issue;
    QDir().mkpath(folder);
    const QString variant = DoziTheme::effectiveDark() ? QStringLiteral("dark") : QStringLiteral("light");
    // In dark, issue "12" and name "main" give <root>/12/main-dark.png.
    widget->grab().save(folder + QLatin1Char('/') + name + QLatin1Char('-') + variant + QStringLiteral(".png"));
}

} // namespace dozi::test
