// A restored session's fractions reach the panes' splitter of the real file window through
// the model's restore revision.
#include "common/JsonRecord.h"
#include "state/window/AppModel.h"
#include "state/services/DoziServices.h"
#include "state/desktop/DesktopController.h"
#include "support/TempDir.h"
#include "ui/window/MainWindowView.h"
#include "ui/window/SplitLayouts.h"
#include "ui/window/QtWindowHost.h"
#include "UiTestSupport.h"

#include <QSplitter>

#include <gtest/gtest.h>

using namespace dozi;
using namespace dozi::test;

TEST(SessionLayout, RestoredFractionsReachThePanes)
{
    TempDir temp;
    auto host = std::make_shared<QtWindowHost>();
    DoziServices::Setup setup;
    setup.environment.dataDirectory = temp.path() + QStringLiteral("/data");
    setup.environment.startDirectory = temp.path();
    setup.dataHome = temp.path();
    setup.makeContext = [](std::shared_ptr<SQLiteStore> store, std::shared_ptr<FileOperationEngine> engine) {
        auto context = AppContext::makeDefault(std::move(store), std::move(engine));
        context->defaults = std::make_shared<MemoryUserDefaults>();
        context->splitLayouts = std::make_shared<SplitLayoutRegistry>(context->environment, context->defaults);
        return context;
    };
    setup.makeDesktop = [](const AppContext& context) -> std::unique_ptr<DesktopController> {
        return std::make_unique<DesktopController>(context, DesktopController::Platform{});
    };
    setup.host = host;
    DoziRuntime runtime(setup);
    ASSERT_NE(runtime.services(), nullptr);

    auto* model = new AppModel(runtime.services()->context(), std::nullopt, true);
    QWidget window;
    model->setParent(&window);
    auto* view = new MainWindowView(model, &window);
    view->resize(1200, 700);
    window.resize(1200, 700);
    window.show();
    model->toggleSplit();
    settleEvents();
    auto splitter = [&] { return view->splitter(); };
    auto visiblePanes = [&] {
        int shown = 0;
        for (int i = 0; i < splitter()->count(); ++i)
            shown += splitter()->widget(i)->isVisible() ? 1 : 0;
        return shown;
    };
    ASSERT_TRUE(waitUntil([&] { return visiblePanes() == 2 && splitter()->width() > 0; }));

    const QString key = QStringLiteral("files.") + uuidText(model->tabs()[0].id);
    // The window's splitter also holds the (hidden) inspector, whose fraction is the rest.
    model->setRestoredSplitRatios(SplitRatios{{key, {0.3, 1.0}}});
    model->setLayoutRestoreRevision(model->layoutRestoreRevision() + 1);
    ASSERT_TRUE(waitUntil([&] {
        const SplitFractions now = SplitLayouts::ratios(*splitter());
        return now.size() == 2 && std::abs(now[0] - 0.3) < 0.01;
    }));
    // And they are in the window's snapshot for the next save.
    EXPECT_NEAR(runtime.services()->context()->splitLayouts->snapshots(model->layoutNamespace()).value(key).value(0),
                0.3, 0.01);
}
