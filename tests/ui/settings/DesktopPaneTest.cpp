// The Desktop pane mirrors the shelves' controller: its toggle asks, the controller answers.
#include "SettingsFixture.h"

#include "ui/kit/SelectableText.h"
#include "ui/settings/DesktopSettingsPane.h"
#include "UiTestSupport.h"
#include "theme/ThemeTestSupport.h"

#include <QCheckBox>

#include <gtest/gtest.h>

namespace dozi::test {
namespace {

struct DesktopPane : SettingsFixture {
    void SetUp() override
    {
        view = showView();
        pane = view->pane(QStringLiteral("desktop"));
        toggle = findText<QCheckBox>(*pane, QStringLiteral("Enable desktop shelves"));
        ASSERT_NE(toggle, nullptr);
    }
    void TearDown() override { view.reset(); }

    bool shows(const QString& text) const
    {
        QWidget* found = findText<QLabel>(*pane, text);
        if (!found)
            found = findText(*pane, text);
        return found && shownWithin(found, pane);
    }
    QString count() const { return pane->findChild<QLabel*>(QStringLiteral("visibleShelves"))->text(); }
    SelectableText* error() const { return pane->findChild<SelectableText*>(QStringLiteral("shelvesError")); }

    std::unique_ptr<DoziSettingsView> view;
    QWidget* pane = nullptr;
    QCheckBox* toggle = nullptr;
};

TEST_F(DesktopPane, FollowsTheControllerWhateverChangesIt)
{
    struct Row {
        const char* state;
        std::function<void(FakeDesktop&)> change;
        bool on, enabled, progress, shelves, failure;
    };
    const std::vector<Row> rows{
        {"off", [](FakeDesktop&) {}, false, true, false, false, false},
        {"enabling", [](FakeDesktop& d) { d.enable(); }, false, false, true, false, false},
        {"on", [](FakeDesktop& d) { d.finishEnable(3); }, true, true, false, true, false},
        {"off again", [](FakeDesktop& d) { d.disable(); }, false, true, false, false, false},
        {"failed", [](FakeDesktop& d) { d.enable(); d.finishEnable(0, QStringLiteral("Dozi couldn’t open Desktop.")); },
         false, true, false, false, true},
    };
    for (const Row& row : rows) {
        row.change(*desktop);
        SCOPED_TRACE(row.state);
        EXPECT_EQ(toggle->isChecked(), row.on);
        EXPECT_EQ(toggle->isEnabled(), row.enabled);
        EXPECT_EQ(shows(DesktopSettingsPane::checkingText), row.progress);
        EXPECT_EQ(shows(QStringLiteral("Visible shelves")), row.shelves);
        EXPECT_EQ(shows(QStringLiteral("Reset Shelf Layout")), row.shelves);
        EXPECT_EQ(shownWithin(error(), pane), row.failure);
        if (row.shelves) {
            EXPECT_EQ(count(), QStringLiteral("3"));
        }
    }
    EXPECT_EQ(error()->text(), QStringLiteral("Dozi couldn’t open Desktop."));
    EXPECT_TRUE(error()->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_TRUE(shows(QStringLiteral("Desktop preview")));
}

TEST_F(DesktopPane, TheToggleNeverRunsAheadOfTheController)
{
    toggle->click();
    EXPECT_EQ(desktop->enables, 1);
    EXPECT_FALSE(toggle->isChecked()) << "on only once the run succeeds";
    EXPECT_FALSE(toggle->isEnabled());
    desktop->finishEnable(2);
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_EQ(count(), QStringLiteral("2"));
    settleEvents();
    keepShot(view->grab().toImage(), QStringLiteral("settings-desktop-on"));

    toggle->click();
    EXPECT_EQ(desktop->disables, 1);
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_FALSE(shows(QStringLiteral("Visible shelves")));

    // A run that fails leaves the toggle off and usable.
    toggle->click();
    desktop->finishEnable(0, QStringLiteral("failed"));
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_TRUE(toggle->isEnabled());
}

TEST_F(DesktopPane, ResetAndGuidanceReachTheirOwners)
{
    int guidance = 0;
    view->showDesktopGuidance = [&] { ++guidance; };
    findText(*pane, QStringLiteral("Desktop Setup & Restore…"))->click();
    EXPECT_EQ(guidance, 1) << "whether or not the shelves are on";
    desktop->enable();
    desktop->finishEnable(1);
    findText(*pane, QStringLiteral("Reset Shelf Layout"))->click();
    EXPECT_EQ(desktop->resets, 1);
}

TEST_F(DesktopPane, WithoutX11TheToggleIsDisabledWithTheReason)
{
    const QString reason = QStringLiteral("Desktop shelves need an X11 display, and this session has none.");
    desktop->reason = reason;
    desktop->setError(std::nullopt);
    EXPECT_FALSE(toggle->isEnabled());
    EXPECT_TRUE(shows(reason));
}

} // namespace
} // namespace dozi::test
