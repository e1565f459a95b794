// dozi-uibench shots OUTDIR: pictures of the collection, light and dark, for looking at: grids
// at three icon sizes, wide and narrow lists, sections by kind and by date, a selection, a
// hovered tile, the rename editor and a rubber band. Real models on a generated folder.
#include "CollectionBenchSupport.h"

#include "presentation/FolderAppearanceStore.h"
#include "state/services/AppContext.h"
#include "state/window/PaneModel.h"
#include "storage/SQLiteStore.h"
#include "ui/collection/DoziCollectionView.h"
#include "ui/collection/NativeFileCollection.h"
#include "ui/collection/NativeFileCollectionCoordinator.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <cstdio>
#include <sys/time.h>

namespace dozi::bench {
namespace {

void pump(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

void touch(const QString& path, double daysAgo)
{
    const double at = QDateTime::currentSecsSinceEpoch() - daysAgo * 86400;
    struct timeval times[2];
    times[0].tv_sec = times[1].tv_sec = time_t(at);
    times[0].tv_usec = times[1].tv_usec = 0;
    utimes(QFile::encodeName(path).constData(), times);
}

void makeFolder(const QString& root)
{
    QDir().mkpath(root);
    const auto file = [&](const QString& name, const QByteArray& data, double daysAgo) {
        QFile out(root + QLatin1Char('/') + name);
        out.open(QIODevice::WriteOnly);
        out.write(data);
        out.close();
        touch(root + QLatin1Char('/') + name, daysAgo);
    };
    const auto picture = [&](const QString& name, QColor colour, double daysAgo) {
        QImage image(640, 480, QImage::Format_RGB32);
        QPainter painter(&image);
        QLinearGradient shade(0, 0, 640, 480);
        shade.setColorAt(0, colour.lighter(140));
        shade.setColorAt(1, colour.darker(160));
        painter.fillRect(image.rect(), shade);
        painter.setBrush(QColor(255, 255, 255, 120));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QPointF(420, 170), 90, 90);
        painter.end();
        image.save(root + QLatin1Char('/') + name);
        touch(root + QLatin1Char('/') + name, daysAgo);
    };
    for (const QString& folder : {QStringLiteral("Projects"), QStringLiteral("Music"), QStringLiteral("Pictures")}) {
        QDir().mkpath(root + QLatin1Char('/') + folder);
        for (int i = 0; i < 4; ++i) {
            QFile inner(root + QLatin1Char('/') + folder + QStringLiteral("/item-%1.png").arg(i));
            inner.open(QIODevice::WriteOnly);
            inner.write(QByteArray(200'000 * (i + 1), 'x'));
        }
    }
    picture(QStringLiteral("Beach.jpg"), QColor(0x2f, 0x8f, 0xd8), 0.1);
    picture(QStringLiteral("Forest.png"), QColor(0x3a, 0x9a, 0x4a), 2);
    picture(QStringLiteral("Sunset.png"), QColor(0xe0, 0x70, 0x30), 12);
    file(QStringLiteral("Quarterly Report 2026 final version for the board.pdf"), QByteArray(1'200'000, 'p'), 0.2);
    file(QStringLiteral("notes.txt"), "A few notes\n", 1.2);
    file(QStringLiteral("Budget.csv"), QByteArray(48'000, 'c'), 5);
    file(QStringLiteral("Interview.mp3"), QByteArray(3'400'000, 'a'), 20);
    file(QStringLiteral("Holiday.mov"), QByteArray(9'800'000, 'v'), 40);
    file(QStringLiteral("Backup.zip"), QByteArray(5'500'000, 'z'), 90);
    file(QStringLiteral("Setup.deb"), QByteArray(700'000, 'd'), 3);
}

struct Shooter {
    QString out;
    std::shared_ptr<SQLiteStore> store;
    std::shared_ptr<AppContext> context;
    std::unique_ptr<PaneModel> pane;
    std::unique_ptr<QWidget> window;
    NativeFileCollection* collection = nullptr;

    void setDark(bool dark)
    {
        QPalette palette = QStyleFactory::create(QStringLiteral("Fusion"))->standardPalette();
        if (dark) {
            palette.setColor(QPalette::Window, QColor(0x1f, 0x1f, 0x22));
            palette.setColor(QPalette::WindowText, QColor(0xf2, 0xf2, 0xf5));
            palette.setColor(QPalette::Base, QColor(0x26, 0x26, 0x2a));
            palette.setColor(QPalette::Text, QColor(0xf2, 0xf2, 0xf5));
            palette.setColor(QPalette::Button, QColor(0x33, 0x33, 0x38));
            palette.setColor(QPalette::ButtonText, QColor(0xf2, 0xf2, 0xf5));
        } else {
            palette.setColor(QPalette::Window, QColor(0xf6, 0xf6, 0xf8));
        }
        window->setPalette(palette);
    }
    void view(BrowserViewMode mode, double iconSize, FileGrouping grouping, QSize size)
    {
        FolderViewPreferences preferences = pane->preferences();
        preferences.view = mode;
        preferences.iconSize = iconSize;
        preferences.grouping = grouping;
        pane->setPreferences(preferences);
        window->resize(size);
        collection->updateNow();
        pump(400);
    }
    void shoot(const QString& name)
    {
        for (const bool dark : {false, true}) {
            setDark(dark);
            pump(250);
            const QString path = out + QLatin1Char('/') + name + (dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png"));
            window->grab().save(path);
            std::printf("%s\n", qPrintable(path));
        }
    }
    void selectNames(const QStringList& names)
    {
        QSet<QString> ids;
        for (const FileEntry& entry : pane->displayedEntries())
            if (names.contains(entry.name))
                ids.insert(entry.id());
        pane->setSelection(ids);
        collection->updateNow();
    }
    QPoint centreOf(const QString& name)
    {
        DoziCollectionView* v = collection->collectionView();
        for (int flat = 0; flat < v->collectionLayout().totalItems(); ++flat) {
            const FileEntry* entry = collection->coordinator().entry(v->collectionLayout().pathOf(flat));
            if (entry && entry->name == name)
                return v->viewportRect(flat).center();
        }
        return {};
    }
};

} // namespace

int shots(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    Shooter s;
    s.out = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(s.out);
    QTemporaryDir work(QDir::currentPath() + QStringLiteral("/shots-XXXXXX"));
    const QString root = work.filePath(QStringLiteral("Documents"));
    makeFolder(root);
    s.store = std::shared_ptr<SQLiteStore>(
        SQLiteStore::open(QUrl::fromLocalFile(work.filePath(QStringLiteral("store.sqlite")))).value().release());
    s.context = AppContext::makeDefault(s.store);
    FolderAppearanceStore::shared().set(FolderAppearance(QStringLiteral("coral"), std::nullopt, std::nullopt),
                                        QUrl::fromLocalFile(root + QStringLiteral("/Projects")));
    s.pane = std::make_unique<PaneModel>(QUrl::fromLocalFile(root), s.store, false, s.context);
    while (s.pane->isLoading() || !s.pane->loadedLocation())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    s.window = std::make_unique<QWidget>();
    s.window->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(s.window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    s.collection = new NativeFileCollection(s.pane.get(), nullptr, &FolderAppearanceStore::shared(), s.window.get());
    layout->addWidget(s.collection);
    s.window->resize(900, 640);
    s.window->show();
    pump(500);

    for (const double size : {72.0, 120.0, 160.0}) {
        s.view(BrowserViewMode::grid, size, FileGrouping::none, QSize(900, 640));
        pump(1200);
        s.shoot(QStringLiteral("grid-%1").arg(int(size)));
    }
    s.view(BrowserViewMode::list, 120, FileGrouping::none, QSize(900, 640));
    s.shoot(QStringLiteral("list-wide"));
    s.view(BrowserViewMode::list, 120, FileGrouping::none, QSize(400, 640));
    s.shoot(QStringLiteral("list-narrow"));
    s.view(BrowserViewMode::grid, 96, FileGrouping::kind, QSize(900, 900));
    s.shoot(QStringLiteral("grouped-kind"));
    s.view(BrowserViewMode::list, 120, FileGrouping::date, QSize(900, 900));
    s.shoot(QStringLiteral("grouped-date"));

    s.view(BrowserViewMode::grid, 120, FileGrouping::none, QSize(900, 640));
    s.selectNames({QStringLiteral("Beach.jpg"), QStringLiteral("Projects")});
    DoziCollectionView* v = s.collection->collectionView();
    const QPoint hover = s.centreOf(QStringLiteral("Forest.png"));
    QMouseEvent move(QEvent::MouseMove, QPointF(hover), v->viewport()->mapToGlobal(QPointF(hover)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(v->viewport(), &move);
    pump(300);
    s.shoot(QStringLiteral("selection-and-hover"));

    s.selectNames({QStringLiteral("notes.txt")});
    s.collection->coordinator().beginInlineRename();
    pump(300);
    s.shoot(QStringLiteral("rename-editor"));
    if (v->renamingItem())
        v->renamingItem()->finishRename(false);

    s.selectNames({});
    const QPoint from(v->viewport()->width() - 20, 6);
    const QPoint to = s.centreOf(QStringLiteral("Forest.png"));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(from), v->viewport()->mapToGlobal(QPointF(from)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(v->viewport(), &press);
    QMouseEvent drag(QEvent::MouseMove, QPointF(to), v->viewport()->mapToGlobal(QPointF(to)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(v->viewport(), &drag);
    pump(300);
    s.shoot(QStringLiteral("rubber-band"));
    return 0;
}

} // namespace dozi::bench
