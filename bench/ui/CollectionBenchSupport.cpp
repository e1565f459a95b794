#include "CollectionBenchSupport.h"

#include "platform/DesktopOpener.h"
#include "platform/QtPasteboard.h"
#include "state/window/AppModel.h"
#include "state/services/DoziServices.h"
#include "state/window/PaneModel.h"
#include "state/desktop/DesktopController.h"
#include "ui/collection/DoziCollectionView.h"
#include "ui/window/QtWindowHost.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QStyleFactory>

#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace dozi::bench {

QElapsedTimer& processClock()
{
    static QElapsedTimer clock;
    return clock;
}

std::vector<FileEntry> generatedEntries(int count)
{
    static const char* const stems[] = {"Report", "photo", "Invoice", "clip", "song", "archive", "Setup", "notes",
                                        "Résumé", "draft"};
    static const char* const extensions[] = {"pdf", "jpg", "docx", "mov", "mp3", "zip", "deb", "txt", "png", "md"};
    std::vector<FileEntry> entries;
    entries.reserve(size_t(count));
    const double now = QDateTime::currentSecsSinceEpoch();
    for (int i = 0; i < count; ++i) {
        const bool folder = i % 10 == 9;
        const QString name = folder ? QStringLiteral("Folder %1").arg(i, 6, 10, QLatin1Char('0'))
                                    : QStringLiteral("%1 %2.%3")
                                          .arg(QString::fromUtf8(stems[i % 10]))
                                          .arg(i, 6, 10, QLatin1Char('0'))
                                          .arg(QLatin1String(extensions[(i / 10) % 10]));
        const QUrl url = QUrl::fromLocalFile(QStringLiteral("/bench/") + name);
        const std::optional<Date> modified = i % 37 == 0 ? std::nullopt
                                                         : std::optional<Date>(Date::fromUnixSeconds(now - (i % 60) * 86400.0 - i));
        entries.emplace_back(QStringLiteral("1:%1:").arg(i) + url.path(), url, name, folder, false, false,
                             folder ? 0 : qint64(i) * 37, modified, std::nullopt,
                             FileKind::classify(QStringView(name), folder, false), FileAvailability::local,
                             QStringList(), true, false);
    }
    std::sort(entries.begin(), entries.end(), [](const FileEntry& a, const FileEntry& b) { return a.name < b.name; });
    return entries;
}

QString realFolder(int count)
{
    const QString folder = QDir::currentPath() + QStringLiteral("/uibench-%1").arg(count);
    if (QFile::exists(folder + QStringLiteral("/.complete")))
        return folder;
    QDir().mkpath(folder);
    for (int i = 0; i < count; ++i) {
        const QByteArray path = QFile::encodeName(folder + QStringLiteral("/file-%1.txt").arg(i, 6, 10, QLatin1Char('0')));
        const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (fd >= 0)
            ::close(fd);
    }
    QFile done(folder + QStringLiteral("/.complete"));
    done.open(QIODevice::WriteOnly);
    return folder;
}

namespace {

double cpuMilliseconds(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

class PaintWatch : public QObject {
public:
    PaintWatch(AppModel* model, QString folder) : model_(model), folder_(std::move(folder)) {}

protected:
    // Watches every collection's viewport: the window may rebuild its panes.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint)
            return false;
        auto* view = qobject_cast<DoziCollectionView*>(watched->parent());
        if (!view || view->viewport() != watched || view->collectionLayout().totalItems() == 0)
            return false;
        PaneModel* pane_ = model_->activePane();
        if (!pane_)
            return false;
        if (!first_) {
            first_ = true;
            std::printf("first_item_ms=%.1f\n", processClock().nsecsElapsed() / 1e6);
            // CPU spent by then: the main thread's and the whole process's, steadier than the
            // wall time on a busy machine.
            std::printf("first_item_main_cpu_ms=%.1f\nfirst_item_process_cpu_ms=%.1f\n", cpuMilliseconds(CLOCK_THREAD_CPUTIME_ID),
                        cpuMilliseconds(CLOCK_PROCESS_CPUTIME_ID));
        }
        if (!pane_->isLoading() && pane_->loadedLocation() && pane_->location().toLocalFile() == folder_) {
            std::printf("listed_ms=%.1f\n", processClock().nsecsElapsed() / 1e6);
            std::fflush(stdout);
            qApp->removeEventFilter(this);
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        }
        return false;
    }

private:
    AppModel* model_;
    QString folder_;
    bool first_ = false;
};

} // namespace

int firstPaint(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    const QString folder = QDir(QString::fromLocal8Bit(argv[2])).absolutePath();
    auto host = std::make_shared<QtWindowHost>();
    DoziServices::Setup setup;
    setup.environment = AppEnvironment::fromProcess();
    setup.dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    setup.makeContext = [](std::shared_ptr<SQLiteStore> store, std::shared_ptr<FileOperationEngine> engine) {
        auto context = AppContext::makeDefault(std::move(store), std::move(engine));
        context->opener = std::make_shared<DesktopOpener>();
        context->clipboard =
            std::make_shared<DoziFileClipboard>(std::make_shared<QtPasteboard>(QGuiApplication::clipboard()));
        return context;
    };
    setup.makeDesktop = [](const AppContext& context) -> std::unique_ptr<DesktopController> {
        return std::make_unique<DesktopController>(context, DesktopController::Platform{});
    };
    setup.host = host;
    DoziRuntime runtime(setup);
    DoziServices* services = runtime.services();
    if (!services) {
        std::fprintf(stderr, "first-paint: %s\n", qPrintable(runtime.startupError().value_or(QString())));
        return 1;
    }
    host->setServices(services);
    auto* model = new AppModel(services->context(), QUrl::fromLocalFile(folder), false);
    auto* window = static_cast<QWidget*>(host->makeFileWindow(model, false));
    window->resize(1200, 800);
    PaintWatch watch(model, folder);
    app.installEventFilter(&watch);
    window->show();
    return QApplication::exec();
}

} // namespace dozi::bench
