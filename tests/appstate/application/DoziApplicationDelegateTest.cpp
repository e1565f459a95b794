// Quitting: one check of the engine's activity at a time, and the alerts that keep Dozi open
// while files are processed, after a failed check, or while the shelves are on.
#include "AppModelFixture.h"

#include "state/application/DoziApplicationDelegate.h"

namespace dozi::test {
namespace {

// The engine's answer to "anything in progress?", given when the test says.
class ActivityGateway : public ScriptedGateway {
public:
    QFuture<Result<EngineActivity>> activity() override
    {
        auto promise = std::make_shared<QPromise<Result<EngineActivity>>>();
        promise->start();
        checks.push_back(promise);
        return promise->future();
    }
    void answer(Result<EngineActivity> value)
    {
        checks.back()->addResult(std::move(value));
        checks.back()->finish();
    }
    std::vector<std::shared_ptr<QPromise<Result<EngineActivity>>>> checks;
};

// Records each alert and chooses the button the test names.
class FakeAlerts : public ModalAlerts {
public:
    int run(const ModalAlert& alert) override
    {
        shown.push_back(alert);
        return choice;
    }
    std::vector<ModalAlert> shown;
    int choice = 0;
};

class SwitchableShelves : public DesktopController {
public:
    bool isEnabled() const override { return enabled; }
    void toggle() override { enabled = !enabled; }
    QUrl desktopURL() const override { return {}; }
    AppModel* commandModel() const override { return nullptr; }
    bool enabled = false;
};

struct QuitTest : ::testing::Test {
    std::shared_ptr<ActivityGateway> gateway = std::make_shared<ActivityGateway>();
    std::shared_ptr<FakeAlerts> alerts = std::make_shared<FakeAlerts>();
    SwitchableShelves shelves;
    int terminations = 0;
    DoziApplicationDelegate delegate{gateway, &shelves, alerts, [this] { ++terminations; }};

    // Asks to quit, answers the check, and returns the decision heard.
    std::optional<bool> quitWith(Result<EngineActivity> activity)
    {
        std::optional<bool> heard;
        EXPECT_TRUE(delegate.requestQuit([&heard](bool terminate) { heard = terminate; }));
        gateway->answer(std::move(activity));
        waitFor([&] { return heard.has_value(); });
        return heard;
    }
};

TEST_F(QuitTest, DecisionTable)
{
    using Buttons = QStringList;
    const Buttons keepOnly{DoziApplicationDelegate::keepOpen};
    const Buttons checkButtons{DoziApplicationDelegate::keepOpen, DoziApplicationDelegate::quitAnyway};
    const Buttons shelvesButtons{DoziApplicationDelegate::keepOpen, DoziApplicationDelegate::quitDozi};
    const Error storeFault = Error::persistence(QStringLiteral("disk I/O error"));
    struct Case {
        const char* name;
        Result<EngineActivity> activity;
        bool shelvesOn;
        int choice;
        std::optional<QString> alert;
        Buttons buttons;
        bool quits;
    };
    const std::vector<Case> cases{
        {"active", EngineActivity::active, false, 0, DoziApplicationDelegate::busyMessage, keepOnly, false},
        {"active with the shelves on", EngineActivity::active, true, 0, DoziApplicationDelegate::busyMessage, keepOnly,
         false},
        {"check failed, keep", storeFault, false, 0, DoziApplicationDelegate::checkFailedMessage, checkButtons, false},
        {"check failed, quit anyway", storeFault, false, 1, DoziApplicationDelegate::checkFailedMessage, checkButtons,
         true},
        {"check failed, alert closed", storeFault, false, -1, DoziApplicationDelegate::checkFailedMessage,
         checkButtons, false},
        {"shelves on, keep", EngineActivity::idle, true, 0, DoziApplicationDelegate::shelvesMessage, shelvesButtons,
         false},
        {"shelves on, quit", EngineActivity::idle, true, 1, DoziApplicationDelegate::shelvesMessage, shelvesButtons,
         true},
        {"idle", EngineActivity::idle, false, 0, std::nullopt, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        alerts->shown.clear();
        alerts->choice = c.choice;
        shelves.enabled = c.shelvesOn;
        terminations = 0;
        EXPECT_EQ(quitWith(c.activity), c.quits);
        EXPECT_EQ(terminations, c.quits ? 1 : 0);
        ASSERT_EQ(alerts->shown.size(), c.alert ? 1u : 0u);
        if (c.alert) {
            const ModalAlert& shown = alerts->shown.front();
            EXPECT_EQ(shown.message, *c.alert);
            EXPECT_EQ(shown.buttons, c.buttons);
            EXPECT_EQ(shown.defaultButton, 0);
            if (!c.activity.ok())
                EXPECT_EQ(shown.informativeText, storeFault.text());
            else if (*c.activity == EngineActivity::active)
                EXPECT_EQ(shown.informativeText, DoziApplicationDelegate::busyText);
            else
                EXPECT_EQ(shown.informativeText, DoziApplicationDelegate::shelvesText);
        }
        EXPECT_FALSE(delegate.isChecking());
    }
}

TEST_F(QuitTest, WithoutServicesQuitsAtOnce)
{
    int quits = 0;
    DoziApplicationDelegate bare(nullptr, nullptr, alerts, [&quits] { ++quits; });
    std::optional<bool> heard;
    EXPECT_TRUE(bare.requestQuit([&heard](bool terminate) { heard = terminate; }));
    EXPECT_EQ(heard, true);
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(alerts->shown.empty());
}

TEST_F(QuitTest, SecondRequestDuringACheckDoesNothing)
{
    std::vector<bool> heard;
    ASSERT_TRUE(delegate.requestQuit([&heard](bool terminate) { heard.push_back(terminate); }));
    EXPECT_FALSE(delegate.requestQuit([&heard](bool terminate) { heard.push_back(terminate); }));
    EXPECT_EQ(gateway->checks.size(), 1u);
    gateway->answer(EngineActivity::active);
    waitFor([&] { return !heard.empty(); });
    spin(std::chrono::milliseconds(20));
    EXPECT_EQ(heard, std::vector<bool>{false});
    EXPECT_EQ(alerts->shown.size(), 1u);
    // Once answered, the next request checks again.
    EXPECT_TRUE(delegate.requestQuit());
    EXPECT_EQ(gateway->checks.size(), 2u);
    // Answered before the delegate goes: a continuation must not outlive its receiver.
    gateway->answer(EngineActivity::active);
    waitFor([&] { return alerts->shown.size() == 2u; });
}

TEST_F(QuitTest, GuidanceOpensDesktopSettingsOnlyFromItsFirstButton)
{
    int opened = 0;
    delegate.onOpenDesktopSettings = [&opened] { ++opened; };
    alerts->choice = 1;
    delegate.showDesktopGuidance();
    EXPECT_EQ(opened, 0);
    alerts->choice = 0;
    delegate.showDesktopGuidance();
    EXPECT_EQ(opened, 1);
    const ModalAlert& shown = alerts->shown.back();
    EXPECT_EQ(shown.message, QStringLiteral("Use Dozi Desktop Shelves"));
    EXPECT_EQ(shown.buttons, (QStringList{QStringLiteral("Open Desktop Settings"), QStringLiteral("Done")}));
    EXPECT_EQ(shown.informativeText.count(QStringLiteral("\n\n")), 1);
}

} // namespace
} // namespace dozi::test
