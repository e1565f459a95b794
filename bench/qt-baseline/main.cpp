// A naive folder viewer: QFileSystemModel behind an icon-mode QListView with uniform sizes,
// 1200 × 800, icons of 120. Prints the milliseconds since start when it first paints an item
// and when it paints after the model reports the folder loaded, then quits.
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QListView>
#include <QTextStream>

#include <cstdio>

namespace {

class PaintWatch : public QObject {
public:
    PaintWatch(QListView* view, QFileSystemModel* model, const QModelIndex& root, const QElapsedTimer& clock)
        : view_(view), model_(model), root_(root), clock_(clock)
    {
    }
    bool loaded = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint)
            return false;
        const bool hasItems = model_->rowCount(root_) > 0;
        if (hasItems && !firstDone_) {
            firstDone_ = true;
            std::printf("first_item_ms=%.1f\n", clock_.nsecsElapsed() / 1e6);
        }
        if (loaded && hasItems) {
            std::printf("listed_ms=%.1f\n", clock_.nsecsElapsed() / 1e6);
            std::fflush(stdout);
            watched->removeEventFilter(this);
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        }
        return false;
    }

private:
    QListView* view_;
    QFileSystemModel* model_;
    QPersistentModelIndex root_;
    const QElapsedTimer& clock_;
    bool firstDone_ = false;
};

} // namespace

int main(int argc, char* argv[])
{
    QElapsedTimer clock;
    clock.start();
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: qt-baseline-viewer FOLDER\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QFileSystemModel model;
    const QModelIndex root = model.setRootPath(folder);
    QListView view;
    view.setViewMode(QListView::IconMode);
    view.setUniformItemSizes(true);
    view.setIconSize(QSize(120, 120));
    view.setResizeMode(QListView::Adjust);
    view.setModel(&model);
    view.setRootIndex(root);
    view.resize(1200, 800);
    PaintWatch watch(&view, &model, root, clock);
    view.viewport()->installEventFilter(&watch);
    QObject::connect(&model, &QFileSystemModel::directoryLoaded, &view, [&](const QString& path) {
        if (path == folder || QFileInfo(path) == QFileInfo(folder)) {
            watch.loaded = true;
            view.viewport()->update();
        }
    });
    view.show();
    return QApplication::exec();
}
