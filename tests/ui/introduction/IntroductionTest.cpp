// The first-run introduction: its pages and keys, the appearance cards, and which window
// presents it when.
#include "SheetsFixture.h"

#include "state/commands/MenuRules.h"
#include "state/services/DoziServices.h"
#include "ui/introduction/DoziOnboardingView.h"
#include "ui/introduction/IntroductionPresenter.h"
#include "ui/kit/sheet/SheetDialog.h"
#include "state/application/DoziAppearanceController.h"
#include "ui/presentation/ResourceBundle.h"

#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <map>

namespace dozi::test {
namespace {

struct IntroductionTest : SheetsFixture {
    // The base fixture is constructed first, so its defaults exist by the time the controller is
    // built on them.
    IntroductionTest() : choice(defaults, std::nullopt, std::nullopt, nullptr) {}

    // The view in a dialog, as a presenter shows it; counts `onFinish`.
    DoziOnboardingView* present()
    {
        // The callback only counts and captures the fixture, so closing the dialog stays with the
        // test.
        dialog = IntroductionPresenter::present(&host, &choice, [this] { ++finished; });
        host.show();
        auto* view = qobject_cast<DoziOnboardingView*>(dialog->content());
        // The tests read the page right after a click without waiting, so motion is reduced before
        // any page change.
        view->setReduceMotion(true);
        return view;
    }

    QWidget host;
    DoziAppearanceController choice;
    // This watches the dialog without owning it, and turns null when the dialog is deleted.
    QPointer<SheetDialog> dialog;
    int finished = 0;
};

TEST_F(IntroductionTest, PagesFollowTheButtonsAndKeys)
{
    enum class Input { escape, ret, ctrlLeft, skip, back, primary };
    struct Case {
        int startPage;
        Input input;
        int page;     // afterwards
        int finishes; // onFinish calls
    };
    // Each row is start page, input, page afterwards, finishes. {1, ret, 2, 0} moves on without
    // finishing, while {2, ret, 2, 1} finishes once and stays on the last page. Going back from
    // page 0 changes nothing.
    const Case cases[] = {
        {0, Input::escape, 0, 1}, {1, Input::escape, 1, 1}, {2, Input::escape, 2, 1},
        {0, Input::skip, 0, 1},   {2, Input::skip, 2, 1},
        {0, Input::ret, 1, 0},    {1, Input::ret, 2, 0},    {2, Input::ret, 2, 1},
        {0, Input::primary, 1, 0}, {1, Input::primary, 2, 0}, {2, Input::primary, 2, 1},
        {0, Input::ctrlLeft, 0, 0}, {1, Input::ctrlLeft, 0, 0}, {2, Input::ctrlLeft, 1, 0},
        {0, Input::back, 0, 0},   {1, Input::back, 0, 0},   {2, Input::back, 1, 0},
    };
    for (const Case& c : cases) {
        // All cases share one fixture, so the count from the case before must be cleared.
        finished = 0;
        DoziOnboardingView* view = present();
        // Page 2 takes two clicks, from pages 0 and 1. Only a click on page 2 itself finishes, so
        // the count is still 0 when the input is sent.
        for (int i = 0; i < c.startPage; ++i)
            view->primaryButton()->click();
        ASSERT_EQ(view->page(), c.startPage);
        EXPECT_EQ(view->backButton()->isEnabled(), c.startPage != 0);
        EXPECT_EQ(view->primaryButton()->text(), c.startPage == 2 ? QStringLiteral("Finish") : QStringLiteral("Continue"));
        // Keys are sent to the button, not to the view, so Escape and Ctrl+Left must work while a
        // button receives them.
        QWidget* focus = view->primaryButton();
        switch (c.input) {
        case Input::escape:
            QTest::keyClick(focus, Qt::Key_Escape);
            break;
        case Input::ret:
            QTest::keyClick(focus, Qt::Key_Return);
            break;
        case Input::ctrlLeft:
            QTest::keyClick(focus, Qt::Key_Left, Qt::ControlModifier);
            break;
        case Input::skip:
            view->skipButton()->click();
            break;
        case Input::back:
            // On page 0 the button is disabled and click() on a disabled button does nothing,
            // which gives the expected page 0 and no finish.
            view->backButton()->click();
            break;
        case Input::primary:
            view->primaryButton()->click();
            break;
        }
        EXPECT_EQ(view->page(), c.page) << "from page " << c.startPage << " input " << int(c.input);
        EXPECT_EQ(finished, c.finishes) << "from page " << c.startPage << " input " << int(c.input);
        // The view never closes itself.
        EXPECT_TRUE(dialog && dialog->isVisible());
        // Every case presents a new dialog on the same host, so the old one is dismissed first.
        dialog->dismiss();
    }
}

TEST_F(IntroductionTest, StepIndicatorNamesThePage)
{
    DoziOnboardingView* view = present();
    EXPECT_EQ(view->stepIndicator()->accessibleName(), QStringLiteral("Step 1 of 3"));
    // The name counts from 1 while page() counts from 0, so page 1 reads "Step 2 of 3".
    view->advance();
    EXPECT_EQ(view->stepIndicator()->accessibleName(), QStringLiteral("Step 2 of 3"));
    EXPECT_EQ(view->size(), QSize(720, 590));
}

TEST_F(IntroductionTest, EveryShortcutRowIsAKeyOfItsMenuItem)
{
    // Each row names the menu items it teaches; Preview's Space is the file views' own key (a
    // menu shortcut would take Space from every text field), so no menu item binds it.
    const std::map<QString, std::vector<MenuItem>> taught{
        {"Preview", {}},
        {"Open", {MenuItem::open}},
        {"Rename", {MenuItem::rename}},
        {"Move to Trash", {MenuItem::trash}},
        {"Copy and paste", {MenuItem::copy, MenuItem::paste}},
        {"New folder", {MenuItem::newFolder}},
        {"Go to Folder", {MenuItem::goToFolder}},
        {"Connect to Server", {MenuItem::connect}},
    };
    DoziOnboardingView* view = present();
    // The shortcuts are on the third page, and the visibility check below passes only while that
    // page is showing.
    view->advance();
    view->advance();
    QStringList shown;
    for (const auto& row : DoziOnboardingView::everydayShortcuts()) {
        shown << row.name;
        // Two spaces separate the keys of a row, so "Copy and paste" splits into two, matched by
        // position with copy and then paste.
        const QStringList keys = row.keys.split(QStringLiteral("  "));
        auto found = taught.find(row.name);
        // A row missing from the table fails here, so a newly added shortcut has to be given its
        // menu items. A row that disappears is caught by the list comparison at the end.
        ASSERT_NE(found, taught.end()) << row.name.toStdString();
        if (found->second.empty()) {
            EXPECT_EQ(keys, QStringList{"Space"});
        } else {
            // The sizes must agree before the loop, which uses one index for both lists.
            ASSERT_EQ(size_t(keys.size()), found->second.size()) << row.name.toStdString();
            for (size_t i = 0; i < found->second.size(); ++i) {
                const MenuItemEntry& entry = MenuRules::entry(found->second[i]);
                // Menu titles may end in "…", which the rows leave out. The title is copied first
                // because remove() changes the string it is called on.
                EXPECT_TRUE(row.name.contains(QString(entry.title).remove(QStringLiteral("…")), Qt::CaseInsensitive))
                    << row.name.toStdString() << " names no " << entry.title.toStdString();
                // An item may have several shortcuts; the row needs to show just one of them.
                EXPECT_TRUE(entry.shortcuts.contains(keys[int(i)]))
                    << row.name.toStdString() << ": " << keys[int(i)].toStdString() << " is not a key of "
                    << entry.title.toStdString();
            }
        }
        // The row is on the page as one element naming both.
        const QString name = row.name + QStringLiteral(", ") + row.keys;
        const auto widgets = view->findChildren<QWidget*>();
        // isVisible() also requires every parent to be visible, so a matching widget on a hidden
        // page does not count.
        EXPECT_TRUE(std::any_of(widgets.begin(), widgets.end(),
                                [&](QWidget* w) { return w->accessibleName() == name && w->isVisible(); }))
            << name.toStdString();
    }
    EXPECT_EQ(shown, QStringList({"Preview", "Open", "Rename", "Move to Trash", "Copy and paste", "New folder",
                                  "Go to Folder", "Connect to Server"}));
}

TEST_F(IntroductionTest, TheCardOfTheStoredChoiceIsSelected)
{
    // Stored before the view is made, so this checks that the cards start from the saved
    // preference. "light" is the middle card, hence the second value below.
    choice.setPreference(QStringLiteral("light"));
    DoziOnboardingView* view = present();
    view->advance();
    const auto cards = view->cards();
    ASSERT_EQ(cards.size(), 3u);
    QStringList names, values;
    for (OnboardingAppearanceCard* card : cards) {
        names << card->accessibleName();
        // The selection is read through the accessibility interface, so a card that only looked
        // selected would fail. Cards that are not selected report an empty value.
        values << QAccessible::queryAccessibleInterface(card)->text(QAccessible::Value);
    }
    EXPECT_EQ(names, QStringList({"System. Follow your computer’s appearance.", "Light. Ivory surfaces, warm detail.",
                                  "Dark. Charcoal surfaces, soft contrast."}));
    EXPECT_EQ(values, QStringList({"", "Selected", ""}));

    // Choosing a card stores its value at once and moves the selection.
    cards[2]->click();
    // Read straight from the defaults, with no finish or page change in between: the choice is
    // kept even if the introduction is then left.
    EXPECT_EQ(defaults->stringValue(QStringLiteral("appearance.preference.v2")), QStringLiteral("dark"));
    EXPECT_FALSE(cards[1]->selected());
    EXPECT_TRUE(cards[2]->selected());
    // Picking a card does not move on; the page changes only by the buttons and keys.
    EXPECT_EQ(view->page(), 1);
}

TEST_F(IntroductionTest, WithoutAnAppearanceControllerNoCardIsSelected)
{
    // With a null controller the view must still build its three cards and change pages; it just
    // has no preference to mark.
    DoziOnboardingView view([] {}, nullptr);
    view.advance();
    ASSERT_EQ(view.cards().size(), 3u);
    for (OnboardingAppearanceCard* card : view.cards())
        EXPECT_FALSE(card->selected());
}

TEST_F(IntroductionTest, WelcomeDrawsWithTheMascotPicture)
{
    // Checked apart from the drawing, since a grabbed pixmap is not null even when the picture is
    // absent from it.
    EXPECT_TRUE(ResourceBundle::image(QStringLiteral("Vave_Vadide_Zaruzoduror")));
    DoziOnboardingView* view = present();
    EXPECT_FALSE(view->grab().isNull());
}

TEST_F(IntroductionTest, TheWelcomeDetailShowsEveryWrappedLine)
{
    DoziOnboardingView* view = present();
    QLabel* detail = nullptr;
    for (QLabel* label : view->findChildren<QLabel*>())
        if (label->text().startsWith(QStringLiteral("Browse real folders")))
            detail = label;
    ASSERT_NE(detail, nullptr);
    EXPECT_GT(detail->heightForWidth(detail->width()), detail->fontMetrics().height() * 3 / 2);
    // The label must be at least as tall as its text needs at its present width, or the last lines
    // would be cut off.
    EXPECT_GE(detail->height(), detail->heightForWidth(detail->width()));
}

// Windows for the services that are only widgets, shown at once.
class WidgetHost : public WindowHost {
public:
    QObject* makeFileWindow(AppModel* model, bool) override
    {
        auto* window = new QWidget;
        // The window becomes the model's parent, so deleting the window deletes the model with it.
        model->setParent(window);
        return window;
    }
    // The static casts here rely on every window passed in being a QWidget, as those from
    // makeFileWindow are.
    void show(QObject* window) override { static_cast<QWidget*>(window)->show(); }
    bool isVisible(QObject* window) const override { return static_cast<QWidget*>(window)->isVisible(); }
    void bringToFront(QObject*) override {}
};

// A desktop that stays off and has no model, which leaves the two file windows as the only
// candidates in the test below.
class StillDesktop : public DesktopController {
public:
    bool isEnabled() const override { return false; }
    void toggle() override {}
    QUrl desktopURL() const override { return {}; }
    AppModel* commandModel() const override { return nullptr; }
};

TEST_F(IntroductionTest, OnlyTheFirstWindowPresentsItUntilCompleted)
{
    DoziServices::Setup setup;
    setup.environment.dataDirectory = temp.file(QStringLiteral("servicedata"));
    setup.dataHome = temp.file(QStringLiteral("share"));
    setup.makeContext = [this](std::shared_ptr<SQLiteStore> opened, std::shared_ptr<FileOperationEngine> made) {
        // The services' own store and engine go into a copy, so the fixture's context keeps the
        // ones it had.
        auto madeContext = std::make_shared<AppContext>(*context);
        madeContext->store = std::move(opened);
        madeContext->gateway = std::make_shared<EngineGateway>(std::move(made));
        return madeContext;
    };
    setup.makeDesktop = [](const AppContext&) -> std::unique_ptr<DesktopController> {
        return std::make_unique<StillDesktop>();
    };
    setup.host = std::make_shared<WidgetHost>();
    auto made = DoziServices::make(setup);
    // The value may be moved out only once the result is known to be good.
    ASSERT_TRUE(made.ok());
    std::unique_ptr<DoziServices> services = std::move(made).value();

    // Both models open the same folder; the services tell them apart by pointer, as the
    // introductionTarget() check shows.
    auto firstModel = model(temp.url(QStringLiteral("files")));
    auto secondModel = model(temp.url(QStringLiteral("files")));
    QWidget firstWindow, secondWindow;
    IntroductionPresenter first(services.get(), firstModel.get(), &firstWindow, &choice);
    IntroductionPresenter second(services.get(), secondModel.get(), &secondWindow, &choice);
    // The order matters: the first window to report itself shown becomes the target, and the
    // second must then stay without a dialog.
    firstWindow.show();
    first.windowShown();
    secondWindow.show();
    second.windowShown();
    // Presented once its window is on screen.
    ASSERT_TRUE(waitFor([&] { return first.dialog() != nullptr; }));
    EXPECT_EQ(second.dialog(), nullptr);
    EXPECT_EQ(services->introductionTarget(), firstModel.get());

    // Held in a QPointer so that the wait below can see the dialog being deleted, not just hidden.
    QPointer<SheetDialog> shown = first.dialog();
    // Skipping counts as completing: it stores the flag and clears the target.
    qobject_cast<DoziOnboardingView*>(shown->content())->skip();
    EXPECT_TRUE(defaults->boolValue(IntroductionPresenter::completedKey));
    EXPECT_EQ(services->introductionTarget(), nullptr);
    EXPECT_TRUE(waitFor([&] {
        // Deferred deletes can be left pending while a nested event loop runs, so they are sent by
        // hand; otherwise the dialog might outlive the wait.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !shown;
    }));

    // Shown again: completed, so nothing; asked for ("Welcome to Dozi…"), so it shows.
    first.windowShown();
    EXPECT_EQ(first.dialog(), nullptr);
    // A direct request ignores the completed flag and goes to the presenter of the given model,
    // here the second, which never presented it before. The dialog is there on return and starts
    // at page 0.
    services->showIntroduction(secondModel.get());
    ASSERT_NE(second.dialog(), nullptr);
    EXPECT_EQ(qobject_cast<DoziOnboardingView*>(second.dialog()->content())->page(), 0);
    EXPECT_EQ(first.dialog(), nullptr);
    // Declared before the models and presenters, the services would otherwise be destroyed after
    // them. Resetting here reverses that, so the presenters' destructors run with the services
    // already gone.
    services.reset();
}

} // namespace
} // namespace dozi::test
