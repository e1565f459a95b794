#include "ShellFixture.h"

#include <QVBoxLayout>

namespace dozi::test {

WidgetWindowHost::~WidgetWindowHost()
{
    for (const QPointer<QWidget>& window : windows)
        delete window.data();
}

QObject* WidgetWindowHost::makeFileWindow(AppModel* model, bool)
{
    auto* window = new QWidget;
    window->setAttribute(Qt::WA_DeleteOnClose);
    new QVBoxLayout(window);
    model->setParent(window);
    QObject::connect(model, &AppModel::closeWindowRequested, window, &QWidget::close);
    windows.emplace_back(window);
    return window;
}

void WidgetWindowHost::show(QObject* window) { static_cast<QWidget*>(window)->show(); }

bool WidgetWindowHost::isVisible(QObject* window) const { return static_cast<QWidget*>(window)->isVisible(); }

void WidgetWindowHost::bringToFront(QObject*) { ++fronted; }

ShellFixture::ShellFixture() = default;

ShellFixture::~ShellFixture()
{
    made.reset();
    host.reset();
}

DoziServices& ShellFixture::services()
{
    if (made)
        return *made;
    DoziServices::Setup setup;
    setup.environment.dataDirectory = temp.file(QStringLiteral("servicedata"));
    setup.dataHome = temp.file(QStringLiteral("share"));
    setup.makeContext = [this](std::shared_ptr<SQLiteStore> opened, std::shared_ptr<FileOperationEngine> engine) {
        auto madeContext = std::make_shared<AppContext>(*context);
        madeContext->store = std::move(opened);
        madeContext->gateway = std::make_shared<EngineGateway>(std::move(engine));
        return madeContext;
    };
    setup.makeDesktop = [this](const AppContext&) -> std::unique_ptr<DesktopController> {
        auto desktop = std::make_unique<FakeShelves>();
        desktop->url = temp.url(QStringLiteral("home/Desktop"));
        shelves = desktop.get();
        return desktop;
    };
    setup.host = host;
    auto result = DoziServices::make(std::move(setup));
    EXPECT_TRUE(result.ok());
    made = std::move(result).value();
    return *made;
}

AppModel* ShellFixture::windowModel(size_t n) const
{
    return n < host->windows.size() && host->windows[n] ? host->windows[n]->findChild<AppModel*>() : nullptr;
}

size_t ShellFixture::openWindows() const
{
    return size_t(std::count_if(host->windows.begin(), host->windows.end(),
                                [](const QPointer<QWidget>& window) { return window && window->isVisible(); }));
}

} // namespace dozi::test
