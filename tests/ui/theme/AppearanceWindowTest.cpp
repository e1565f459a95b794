// The appearance on real windows offscreen: a file window under a dark start appearance, and
// the material backdrop following palette changes.
#include "state/window/AppModel.h"
#include "state/application/DoziAppearanceController.h"
#include "state/services/DoziServices.h"
#include "state/desktop/DesktopController.h"
#include "support/TempDir.h"
#include "theme/ThemeTestSupport.h"
#include "ui/theme/DoziMaterialView.h"
#include "ui/theme/QtAppearanceSurface.h"
#include "ui/window/QtWindowHost.h"
#include "UiTestSupport.h"

#include <QWidget>

#include <gtest/gtest.h>

using namespace dozi;
using namespace dozi::test;

TEST(AppearanceWindow, AFileWindowUnderADarkStartIsDark)
{
    TempDir temp;
    QtAppearanceSurface surface(nullptr);
    DoziAppearanceController appearance(std::make_shared<MemoryUserDefaults>(), std::nullopt, QStringLiteral("DARK"),
                                        &surface);
    DoziAppearanceController::setShared(&appearance);
    appearance.apply();

    auto host = std::make_shared<QtWindowHost>();
    DoziServices::Setup setup;
    setup.environment.dataDirectory = temp.path() + QStringLiteral("/data");
    setup.environment.startDirectory = temp.path();
    setup.dataHome = temp.path();
    setup.makeContext = [](std::shared_ptr<SQLiteStore> store, std::shared_ptr<FileOperationEngine> engine) {
        auto context = AppContext::makeDefault(std::move(store), std::move(engine));
        context->defaults = std::make_shared<MemoryUserDefaults>();
        return context;
    };
    setup.makeDesktop = [](const AppContext& context) -> std::unique_ptr<DesktopController> {
        return std::make_unique<DesktopController>(context, DesktopController::Platform{});
    };
    setup.host = host;
    DoziRuntime runtime(setup);
    ASSERT_NE(runtime.services(), nullptr);
    host->setServices(runtime.services());
    auto* window = static_cast<QWidget*>(
        host->makeFileWindow(new AppModel(runtime.services()->context(), std::nullopt, true), false));
    appearance.apply(window);
    window->show();
    settleEvents();
    EXPECT_EQ(window->palette().color(QPalette::Window), QColor(0x2D2D2B));
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor(0x2D2D2B));
    keepShot(window->grab().toImage(), QStringLiteral("file-window-dark"));

    appearance.setPreference(QStringLiteral("light"));
    settleEvents();
    EXPECT_EQ(window->palette().color(QPalette::Window), QColor(0xF9F9F7));
    keepShot(window->grab().toImage(), QStringLiteral("file-window-light"));
    delete window;
    settleEvents();
    DoziAppearanceController::setShared(nullptr);
    DoziTheme::setEffectiveDark(false);
    QApplication::setPalette(DoziTheme::palette(Appearance::light));
}

TEST(AppearanceWindow, MaterialFollowsThePaletteAndTakesNoClicks)
{
    QWidget host;
    host.setPalette(DoziTheme::palette(Appearance::light));
    DoziMaterialView material(&host);
    material.resize(50, 50);
    host.resize(50, 50);
    host.show();
    settleEvents();
    EXPECT_EQ(material.grab().toImage().pixelColor(10, 10), QColor(0xF9F9F7));
    host.setPalette(DoziTheme::palette(Appearance::dark));
    settleEvents();
    EXPECT_EQ(material.grab().toImage().pixelColor(10, 10), QColor(0x2D2D2B));
    EXPECT_TRUE(material.testAttribute(Qt::WA_TransparentForMouseEvents));
    // Opaque even at the default 0.78: nothing behind a Qt window shows through.
    material.setTint(DoziTheme::sidebar());
    EXPECT_EQ(material.grab().toImage().pixelColor(10, 10), QColor(0x272725));
}
