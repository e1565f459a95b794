// Quitting: one check of the engine's activity at a time, and the alerts that keep Dozi open
// while files are processed, after a failed check, or while the shelves are on; and the stop
// offered when the running item waits on a file system that does not answer.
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

    // Asks to quit, answers the check (and, for an operation in progress, which item waits on a
    // file system that does not answer, and the stop when one is asked), and returns the
    // decision heard.
    std::optional<bool> quitWith(Result<EngineActivity> activity, std::optional<UnansweredItem> waiting = std::nullopt)
    {
        std::optional<bool> heard;
        const size_t questions = gateway->unansweredQuestions.size();
        const size_t stops = gateway->stops.size();
        EXPECT_TRUE(delegate.requestQuit([&heard](bool terminate) { heard = terminate; }));
        const bool active = activity.ok() && *activity == EngineActivity::active;
        gateway->answer(std::move(activity));
        if (active) {
            waitFor([&] { return gateway->unansweredQuestions.size() > questions; });
            ScriptedGateway::resolve(gateway->unansweredQuestions.back(), waiting);
            waitFor([&] { return heard.has_value() || gateway->stops.size() > stops; });
            if (gateway->stops.size() > stops) {
                // Nothing is decided before the stop has ended.
                spin(std::chrono::milliseconds(20));
                EXPECT_FALSE(heard.has_value());
                ScriptedGateway::resolve(gateway->stops.back(), false);
            }
        }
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
    const Buttons stopButtons{DoziApplicationDelegate::keepOpen, DoziApplicationDelegate::stopAndQuit};
    const Error storeFault = Error::persistence(QStringLiteral("disk I/O error"));
    const UnansweredItem waiting{QUuid::createUuid(), QStringLiteral("big.iso"), QStringLiteral("/mnt/nas")};
    struct Case {
        const char* name;
        Result<EngineActivity> activity;
        bool shelvesOn;
        int choice;
        std::optional<QString> alert;
        Buttons buttons;
        bool quits;
        std::optional<UnansweredItem> waiting = std::nullopt;
    };
    const std::vector<Case> cases{
        {"active", EngineActivity::active, false, 0, DoziApplicationDelegate::busyMessage, keepOnly, false},
        {"active with the shelves on", EngineActivity::active, true, 0, DoziApplicationDelegate::busyMessage, keepOnly,
         false},
        {"active, waiting on a mount, keep", EngineActivity::active, false, 0, DoziApplicationDelegate::busyMessage,
         stopButtons, false, waiting},
        {"active, waiting on a mount, stop and quit", EngineActivity::active, true, 1,
         DoziApplicationDelegate::busyMessage, stopButtons, true, waiting},
        {"active, waiting on a mount, alert closed", EngineActivity::active, false, -1,
         DoziApplicationDelegate::busyMessage, stopButtons, false, waiting},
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
        const size_t stopsBefore = gateway->stops.size();
        EXPECT_EQ(quitWith(c.activity, c.waiting), c.quits);
        EXPECT_EQ(terminations, c.quits ? 1 : 0);
        // Operations are stopped only when the user says so.
        EXPECT_EQ(gateway->stops.size() - stopsBefore, c.waiting && c.choice == 1 ? 1u : 0u);
        ASSERT_EQ(alerts->shown.size(), c.alert ? 1u : 0u);
        if (c.alert) {
            const ModalAlert& shown = alerts->shown.front();
            EXPECT_EQ(shown.message, *c.alert);
            EXPECT_EQ(shown.buttons, c.buttons);
            EXPECT_EQ(shown.defaultButton, 0);
            if (!c.activity.ok())
                EXPECT_EQ(shown.informativeText, storeFault.text());
            else if (c.waiting)
                EXPECT_EQ(shown.informativeText,
                          DoziApplicationDelegate::busyText + QStringLiteral("\n\n")
                              + QStringLiteral("“big.iso” is waiting on “/mnt/nas”, which does not answer. Stop and "
                                               "Quit stops the file operations and leaves that item as it is now; "
                                               "Activity shows it when Dozi opens again."));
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
    // Still checking while the engine is asked what the operation waits on.
    waitFor([&] { return !gateway->unansweredQuestions.empty(); });
    EXPECT_FALSE(delegate.requestQuit());
    ScriptedGateway::resolve(gateway->unansweredQuestions.back(), std::optional<UnansweredItem>());
    waitFor([&] { return !heard.empty(); });
    spin(std::chrono::milliseconds(20));
    EXPECT_EQ(heard, std::vector<bool>{false});
    EXPECT_EQ(alerts->shown.size(), 1u);
    // Once answered, the next request checks again.
    EXPECT_TRUE(delegate.requestQuit());
    EXPECT_EQ(gateway->checks.size(), 2u);
    // Answered before the delegate goes: a continuation must not outlive its receiver.
    gateway->answer(EngineActivity::active);
    waitFor([&] { return gateway->unansweredQuestions.size() == 2u; });
    ScriptedGateway::resolve(gateway->unansweredQuestions.back(), std::optional<UnansweredItem>());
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
