#include "SettingsFixture.h"

#include "platform/MimeAppsIndex.h"
#include "state/application/DoziAppearanceController.h"
#include "state/application/SystemIntegration.h"
#include "ui/theme/DoziTheme.h"
#include "ui/theme/QtAppearanceSurface.h"
#include "UiTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>

namespace dozi::test {

bool shownWithin(const QWidget* widget, const QWidget* root)
{
    for (const QWidget* at = widget; at && at != root; at = at->parentWidget())
        if (at->isHidden())
            return false;
    return widget != nullptr;
}

SettingsFixture::SettingsFixture()
{
    surface = std::make_unique<QtAppearanceSurface>(nullptr);
    appearance = std::make_unique<DoziAppearanceController>(defaults, std::nullopt, std::nullopt, surface.get());
    DoziAppearanceController::setShared(appearance.get());
    context->folderChooser = chooser;
    context->volumes = volumes;
}

SettingsFixture::~SettingsFixture()
{
    made.reset();
    host.reset();
    DoziAppearanceController::setShared(nullptr);
    appearance.reset();
    DoziTheme::setEffectiveDark(false);
    QApplication::setPalette(DoziTheme::palette(Appearance::light));
}

DoziServices& SettingsFixture::services()
{
    if (made)
        return *made;
    const QString config = temp.file(QStringLiteral("config"));
    const QString data = temp.file(QStringLiteral("share"));
    QDir().mkpath(config);
    QDir().mkpath(data + QStringLiteral("/applications"));
    QFile entry(data + QStringLiteral("/applications/dozi.desktop"));
    EXPECT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nName=Dozi\nExec=dozi\nMimeType=inode/directory;\n");
    entry.close();

    DoziServices::Setup setup;
    setup.environment.dataDirectory = temp.file(QStringLiteral("servicedata"));
    setup.dataHome = data;
    setup.makeContext = [this](std::shared_ptr<SQLiteStore> opened, std::shared_ptr<FileOperationEngine> engine) {
        auto madeContext = std::make_shared<AppContext>(*context);
        madeContext->store = std::move(opened);
        madeContext->gateway = std::make_shared<EngineGateway>(std::move(engine));
        return madeContext;
    };
    setup.makeDesktop = [this](const AppContext&) -> std::unique_ptr<DesktopController> {
        auto shelves = std::make_unique<FakeDesktop>();
        shelves->url = temp.url(QStringLiteral("home/Desktop"));
        desktop = shelves.get();
        return shelves;
    };
    setup.makeIntegration = [this, config, data] {
        SystemIntegration::Desktop seams;
        seams.handlers = std::make_shared<MimeAppsIndex>(MimeAppsIndex::Paths{config, {}, data, {}, {}});
        seams.currentDesktop = currentDesktop;
        seams.startDetached = [this](const QString& program, const QStringList& arguments) {
            started.push_back(QStringList{program} + arguments);
            return true;
        };
        return std::make_unique<SystemIntegration>(defaults, std::move(seams));
    };
    setup.host = host;
    auto result = DoziServices::make(std::move(setup));
    EXPECT_TRUE(result.ok());
    made = std::move(result).value();
    return *made;
}

std::unique_ptr<DoziSettingsView> SettingsFixture::showView()
{
    auto view = std::make_unique<DoziSettingsView>(&services());
    view->show();
    settleEvents();
    return view;
}

AppModel* SettingsFixture::openWindow(const QString& relative)
{
    services().newWindow(temp.url(relative));
    AppModel* model = services().activeModel();
    EXPECT_NE(model, nullptr);
    if (model)
        settle(*model);
    return model;
}

} // namespace dozi::test
