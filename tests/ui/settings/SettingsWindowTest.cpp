// The settings window's frame: tabs bound to the services, the alert, the introduction and
// the theme applied at each showing.
#include "SettingsFixture.h"

#include "state/services/MainThread.h"
#include "state/window/AppModel.h"
#include "state/application/DoziAppearanceController.h"
#include "ui/introduction/IntroductionPresenter.h"
#include "ui/theme/QtAppearanceSurface.h"
#include "UiTestSupport.h"
#include "theme/ThemeTestSupport.h"

#include <QLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QThreadPool>

#include <gtest/gtest.h>

namespace dozi::test {
namespace {

using SettingsWindow = SettingsFixture;

TEST_F(SettingsWindow, SelectionLastsWithinTheServicesOnly)
{
    {
        auto view = showView();
        EXPECT_EQ(view->selectedTab(), QStringLiteral("general"));
        const QList<QToolButton*> tabs = view->findChildren<QToolButton*>();
        ASSERT_EQ(tabs.size(), 7);
        QStringList titles;
        for (QToolButton* tab : tabs) {
            titles.append(tab->text());
            EXPECT_FALSE(tab->icon().isNull()) << tab->text().toStdString();
        }
        EXPECT_EQ(titles, (QStringList{"General", "Appearance", "Desktop", "Locations", "Files", "Suggestions",
                                       "Advanced"}));
        tabs[2]->click();
        EXPECT_EQ(services().settingsSelection, QStringLiteral("desktop"));
        EXPECT_EQ(view->selectedTab(), QStringLiteral("desktop"));
    }
    auto again = showView();
    EXPECT_EQ(again->selectedTab(), QStringLiteral("desktop"));
    again.reset();
    // A new services object (a relaunch) starts on General again.
    made.reset();
    EXPECT_EQ(showView()->selectedTab(), QStringLiteral("general"));
}

TEST_F(SettingsWindow, IsFixedWithATwelvePointMargin)
{
    auto view = showView();
    EXPECT_EQ(view->size(), QSize(720, 540));
    EXPECT_EQ(view->minimumSize(), view->maximumSize());
    EXPECT_EQ(view->layout()->contentsMargins(), QMargins(12, 12, 12, 12));
    DoziSettingsView empty(nullptr);
    EXPECT_EQ(empty.size(), QSize(720, 540));
    EXPECT_TRUE(empty.findChildren<QWidget*>().isEmpty());
}

TEST_F(SettingsWindow, AnEmptyMessageRaisesTheAlertAndOkClearsIt)
{
    auto view = showView();
    // The first load finds nothing to report.
    waitForPools();
    settleEvents();
    ASSERT_FALSE(view->message().has_value());
    view->setMessage(QString());
    QMessageBox* alert = view->alert();
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(alert->isVisible());
    EXPECT_EQ(alert->windowTitle(), QStringLiteral("Dozi"));
    EXPECT_EQ(alert->text(), QString());
    EXPECT_EQ(alert->textFormat(), Qt::PlainText);
    ASSERT_EQ(alert->buttons().size(), 1);
    EXPECT_EQ(alert->buttons().front()->text(), QStringLiteral("OK"));
    alert->buttons().front()->click();
    settleEvents();
    EXPECT_FALSE(view->message().has_value());
    EXPECT_EQ(view->alert(), nullptr);

    // Escape is another way out; it clears the message too.
    view->setMessage(QStringLiteral("<b>not markup</b>"));
    ASSERT_NE(view->alert(), nullptr);
    EXPECT_EQ(view->alert()->text(), QStringLiteral("<b>not markup</b>"));
    view->alert()->reject();
    settleEvents();
    EXPECT_FALSE(view->message().has_value());
}

TEST_F(SettingsWindow, TheIntroductionEndsOnlyByItsButtonsAndMarksItselfCompleted)
{
    defaults->setValue(IntroductionPresenter::completedKey, true);
    services().settingsSelection = QStringLiteral("appearance");
    auto view = showView();
    view->setShowingIntroduction(true);
    SheetDialog* sheet = view->introduction();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    sheet->reject();
    settleEvents();
    EXPECT_EQ(view->introduction(), sheet);
    EXPECT_TRUE(sheet->isVisible());

    defaults->setValue(IntroductionPresenter::completedKey, false);
    QAbstractButton* skip = findText(*sheet, QStringLiteral("Skip Introduction"));
    ASSERT_NE(skip, nullptr);
    skip->click();
    settleEvents();
    EXPECT_TRUE(defaults->boolValue(IntroductionPresenter::completedKey));
    EXPECT_FALSE(view->showingIntroduction());
    EXPECT_EQ(view->introduction(), nullptr);
    EXPECT_EQ(view->selectedTab(), QStringLiteral("appearance"));
}

TEST_F(SettingsWindow, ShowingAppliesTheStoredThemeToAWindowThatDiffers)
{
    appearance->setPreference(QStringLiteral("dark"));
    QWidget other;
    other.show();
    surface->setWindowAppearance(&other, QStringLiteral("light"));
    ASSERT_EQ(surface->windowAppearance(&other), QStringLiteral("light"));
    auto view = showView();
    EXPECT_EQ(surface->windowAppearance(&other), QStringLiteral("dark"));
}

TEST_F(SettingsWindow, AFailedMemoryLoadRaisesTheAlert)
{
    // A preferences record that is not JSON makes the memory's first read fail.
    ASSERT_TRUE(services().store()->saveBytes("not json", QStringLiteral("suggestions/preferences")).ok());
    auto view = showView();
    ASSERT_TRUE(waitUntil([&] { return view->message().has_value(); }));
    EXPECT_NE(view->alert(), nullptr);
    EXPECT_TRUE(view->records().empty());
}

} // namespace
} // namespace dozi::test

namespace dozi::test {
namespace {

// Every tab in both appearances, kept when DOZI_SCREENSHOT_DIR is set (to be looked at).
TEST_F(SettingsWindow, DrawsEveryTabInBothAppearances)
{
    makeDir(temp.file(QStringLiteral("home/Start")));
    makeDir(temp.file(QStringLiteral("home/Projects/Client Work/2026 Campaign")));
    volumes->volumes = {QUrl::fromLocalFile(QStringLiteral("/")),
                        QUrl::fromLocalFile(QStringLiteral("/media/user/USB Stick"))};
    services();
    AppModel* model = openWindow(QStringLiteral("home/Start"));
    ASSERT_NE(model, nullptr);
    model->addFavourite(temp.url(QStringLiteral("home/Projects/Client Work/2026 Campaign")));
    desktop->enable();
    desktop->finishEnable(3);
    for (const QString& theme : {QStringLiteral("light"), QStringLiteral("dark")}) {
        appearance->setPreference(theme);
        auto view = showView();
        for (const DoziSettingsView::Tab& tab : DoziSettingsView::tabs()) {
            view->selectTab(tab.tag);
            waitForPools();
            settleEvents();
            EXPECT_EQ(view->selectedTab(), tab.tag);
            keepShot(view->grab().toImage(), QStringLiteral("settings-%1-%2").arg(tab.tag, theme));
        }
    }
}

} // namespace
} // namespace dozi::test
