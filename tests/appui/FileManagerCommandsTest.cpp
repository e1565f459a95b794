// The menu bar's commands offscreen: the menus as the tables give them, and what each kind of
// item does with real models, with no target, and while a shelf window is key.
#include "ShellFixture.h"

#include "common/FileUrl.h"
#include "platform/QtSharePicker.h"
#include "state/commands/MenuRules.h"
#include "ui/shell/DoziShell.h"
#include "ui/shell/FileManagerCommands.h"
#include "ui/collection/DoziCollectionView.h"
#include "ui/collection/NativeFileCollection.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QVBoxLayout>

#include <atomic>
#include <set>

namespace dozi::test {
namespace {

using I = MenuItem;
using K = FileCommand::Kind;

QStringList describe(const QMenu& menu)
{
    QStringList items;
    for (QAction* action : menu.actions()) {
        if (action->isSeparator()) {
            items.append(QStringLiteral("-"));
            continue;
        }
        QStringList keys;
        for (const QKeySequence& key : action->shortcuts())
            keys.append(key.toString(QKeySequence::NativeText));
        items.append(QString(action->text()).replace(QStringLiteral("&&"), QStringLiteral("&")) + QLatin1Char('|') + keys.join(QStringLiteral(", ")));
    }
    return items;
}

class NoAlerts : public ModalAlerts {
public:
    int run(const ModalAlert&) override { return 0; }
};

struct CommandsTest : ShellFixture {
    CommandsTest()
    {
        makeDir(temp.file(QStringLiteral("home/Start/Sub")));
        writeFile(temp.file(QStringLiteral("home/Start/a.txt")), "a");
    }
    FileManagerCommands& commands()
    {
        if (!commands_) {
            commands_ = std::make_unique<FileManagerCommands>(&services());
            commands_->activeWindow = [this] { return focusedWindow.data(); };
            commands_->focusWidget = [this] { return focused.data(); };
        }
        return *commands_;
    }
    void press(I item)
    {
        commands().update();
        commands().action(item)->trigger();
    }
    bool enabled(I item)
    {
        commands().update();
        return commands().action(item)->isEnabled();
    }
    AppModel* openWindow(const QString& folder)
    {
        services().newWindow(temp.url(folder));
        AppModel* model = windowModel(host->windows.size() - 1);
        settle(*model);
        waitFor([&] { return model->activePane()->loadedLocation().has_value(); });
        return model;
    }

    QPointer<QWidget> focusedWindow;
    QPointer<QWidget> focused;
    std::unique_ptr<FileManagerCommands> commands_;
};

TEST_F(CommandsTest, MenusHoldTheTablesItemsInOrder)
{
    QMenuBar bar;
    commands().addMenus(&bar);
    std::map<QString, QStringList> expected{
        {QStringLiteral("File"),
         {"New Window|Ctrl+N", "New Tab|Ctrl+T", "New Folder…|Ctrl+Shift+N", "Open Folder…|",
          "New Workspace…|Ctrl+Alt+N", "-", "Close Tab|Ctrl+W"}},
        {QStringLiteral("Edit"),
         {"Undo|Ctrl+Z", "Redo|Ctrl+Shift+Z", "-", "Cut|Ctrl+X", "Copy|Ctrl+C", "Paste|Ctrl+V", "Select All|Ctrl+A",
          "-", "Move Copied Items Here|Ctrl+Alt+V", "Duplicate|Ctrl+D", "Rename…|F2", "Move to Trash|Del, Ctrl+Backspace"}},
        {QStringLiteral("View"),
         {"-", "Compact Sidebar|Ctrl+Alt+S", "as Icons|Ctrl+1", "as List|Ctrl+2", "as Columns|Ctrl+3",
          "as Gallery|Ctrl+4", "Larger Icons|Ctrl++, Ctrl+=", "Smaller Icons|Ctrl+-", "-",
          "Toggle Split View|Meta+Ctrl+S", "Switch Pane|Ctrl+Alt+Right", "Swap Panes|Ctrl+U", "Copy to Other Pane|F5",
          "Move to Other Pane…|F6", "Show Inspector|Ctrl+Shift+P", "Show View Options…|Ctrl+J",
          "Show Hidden Files|Ctrl+Shift+.", "Refresh|"}},
        {QStringLiteral("Workspaces"),
         {"New Workspace…|Ctrl+Alt+N", "-", "Workspace 1|Meta+1", "Workspace 2|Meta+2", "Workspace 3|Meta+3",
          "Workspace 4|Meta+4", "Workspace 5|Meta+5", "Workspace 6|Meta+6", "Workspace 7|Meta+7",
          "Workspace 8|Meta+8", "Workspace 9|Meta+9"}},
        {QStringLiteral("Go"),
         {"Back|Ctrl+[, Alt+Left", "Forward|Ctrl+], Alt+Right", "Enclosing Folder|Ctrl+Up, Alt+Up",
          "Next Tab|Ctrl+Shift+]", "Previous Tab|Ctrl+Shift+[", "-", "Home|Ctrl+Shift+H", "Desktop|Ctrl+Shift+D",
          "Downloads|Ctrl+Alt+L", "Documents|Ctrl+Shift+O", "-", "Go to Folder…|Ctrl+L", "Go to Folder by Path…|Ctrl+Shift+G",
          "Connect to Server…|Ctrl+K"}},
        {QStringLiteral("Files"),
         {"Open|Ctrl+O, Return, Enter", "Open Selection|Ctrl+Down", "Preview|", "Get Info|Ctrl+I", "-", "Tags…|", "Make Link|",
          "Compress to ZIP|", "Extract ZIP…|", "Share…|", "Open in Terminal|Ctrl+Alt+Shift+T",
          "Open in Editor|Ctrl+Alt+Shift+E", "-", "Find in Current Folder|Ctrl+F", "Review Tidy Plan…|",
          "Smart Clean…|", "Space Review…|", "Asset Lens & Folder Checkpoints…|", "Activity & Recovery…|",
          "Quick Actions…|", "-", "Save Window Session|", "Restore Window Session|"}},
    };
    QStringList order;
    for (QAction* menuAction : bar.actions()) {
        order.append(menuAction->text());
        ASSERT_TRUE(expected.count(menuAction->text())) << menuAction->text().toStdString();
        EXPECT_EQ(describe(*menuAction->menu()), expected[menuAction->text()]) << menuAction->text().toStdString();
    }
    EXPECT_EQ(order, (QStringList{"File", "Edit", "View", "Workspaces", "Go", "Files"}));
    // "New Workspace…" is one action in two menus, so its shortcut is not ambiguous.
    EXPECT_EQ(bar.actions().at(0)->menu()->actions().at(4), bar.actions().at(3)->menu()->actions().at(0));
}

TEST_F(CommandsTest, NoTwoActionsShareAKeySequence)
{
    DoziShell shell(&services(), std::make_shared<NoAlerts>());
    QWidget window;
    new QVBoxLayout(&window);
    services().newWindow(std::nullopt);
    QMenuBar* bar = shell.attach(&window, windowModel(0));
    std::set<QAction*> actions;
    std::function<void(QMenu*)> collect = [&](QMenu* menu) {
        for (QAction* action : menu->actions())
            if (!action->isSeparator())
                actions.insert(action);
    };
    for (QAction* menuAction : bar->actions())
        collect(menuAction->menu());
    std::map<QString, QString> owners;
    for (QAction* action : actions)
        for (const QKeySequence& key : action->shortcuts()) {
            const QString text = key.toString(QKeySequence::PortableText);
            EXPECT_FALSE(owners.count(text)) << text.toStdString() << " is held by " << owners[text].toStdString()
                                             << " and " << action->text().toStdString();
            owners[text] = action->text();
        }
    EXPECT_EQ(owners[QStringLiteral("Ctrl+Q")], QStringLiteral("Quit Dozi"));
}

TEST_F(CommandsTest, WithoutATargetWindowActionsOpenOneWindowAndCommandsDoNothing)
{
    services();
    EXPECT_EQ(commands().action(I::sidebar)->text(), QStringLiteral("Compact Sidebar"));
    for (I item : {I::duplicate, I::rename, I::trash, I::swapPanes, I::copyToOtherPane, I::moveToOtherPane, I::back})
        EXPECT_FALSE(enabled(item)) << MenuRules::entry(item).title.toStdString();

    for (I item : {I::newFolder, I::home, I::closeTab, I::refresh, I::getInfo}) {
        press(item);
        EXPECT_EQ(host->windows.size(), 0u) << MenuRules::entry(item).title.toStdString();
    }
    size_t expected = 0;
    for (I item : {I::newTab, I::toggleSplit, I::asIcons, I::asList, I::asColumns, I::asGallery, I::showHidden,
                   I::enclosingFolder}) {
        services().setActiveModel(nullptr);
        press(item);
        ++expected;
        ASSERT_EQ(host->windows.size(), expected) << MenuRules::entry(item).title.toStdString();
        AppModel* made = windowModel(expected - 1);
        EXPECT_EQ(made->tabs().size(), 1u) << MenuRules::entry(item).title.toStdString();
        EXPECT_TRUE(made->tabs().front().second.isNull()) << MenuRules::entry(item).title.toStdString();
        EXPECT_EQ(made->activePane()->preferences().view, FolderViewPreferences().view);
        EXPECT_FALSE(made->activePane()->preferences().showHidden);
    }
}

TEST_F(CommandsTest, WhileAShelfWindowIsKeyCommandsGoToItsRouterAndWindowActionsToTheActiveWindow)
{
    AppModel* active = openWindow(QStringLiteral("home/Start"));
    auto shelvesModel = model(temp.url(QStringLiteral("home/Desktop")), false);
    std::vector<K> routed;
    shelvesModel->commandRouter = [&routed](const FileCommand& command) { routed.push_back(command.kind); };
    shelves->routed = shelvesModel.get();

    press(I::newFolder);
    press(I::getInfo);
    EXPECT_EQ(routed, (std::vector<K>{K::newFolder, K::info}));
    EXPECT_FALSE(enabled(I::closeTab));

    const int frontedBefore = host->fronted;
    press(I::newTab);
    EXPECT_TRUE(waitFor([&] { return host->fronted > frontedBefore; })) << "the active window's folder was opened first";
    EXPECT_TRUE(waitFor([&] { return active->tabs().size() == 2u; }));
    EXPECT_EQ(routed.size(), 2u) << "window actions never reach the shelves";
}

TEST_F(CommandsTest, AKeyShelfWindowTakesTheCommandKeysWithTheirEnablement)
{
    openWindow(QStringLiteral("home/Start"));
    auto shelvesModel = model(temp.url(QStringLiteral("home/Start")), false);
    settle(*shelvesModel);
    std::vector<K> routed;
    shelvesModel->commandRouter = [&routed](const FileCommand& command) { routed.push_back(command.kind); };
    commands();

    // A shelf: a window of its own with a file collection and no menu bar.
    QWidget shelf;
    auto* layout = new QVBoxLayout(&shelf);
    auto* collection = new NativeFileCollection(shelvesModel->activePane(), shelvesModel.get(), &shelf);
    layout->addWidget(collection);
    DoziCollectionView* view = collection->collectionView();
    shelves->routed = shelvesModel.get();
    focusedWindow = &shelf;
    focused = view;
    shelf.show();
    QApplication::setActiveWindow(&shelf);
    view->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&shelf));

    QTest::keyClick(view, Qt::Key_Backspace, Qt::ControlModifier);
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(routed.empty()) << "nothing selected: the keys are as disabled as their items";

    for (const FileEntry& entry : shelvesModel->activePane()->displayedEntries())
        if (entry.name == QStringLiteral("a.txt"))
            shelvesModel->activePane()->setSelection({entry.id()});
    ASSERT_TRUE(waitFor([&] { return view->canEdit(EditAction::copy); }));
    commands().update();
    QTest::keyClick(view, Qt::Key_Backspace, Qt::ControlModifier);
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(view, Qt::Key_I, Qt::ControlModifier);
    EXPECT_EQ(routed, (std::vector<K>{K::trash, K::copy, K::info}));
}

TEST_F(CommandsTest, FocusedWindowWinsAndColumnsClearTheColumnPane)
{
    AppModel* first = openWindow(QStringLiteral("home/Start"));
    AppModel* second = openWindow(QStringLiteral("home/Start/Sub"));
    focusedWindow = host->windows[0];
    services().setActiveModel(second);
    EXPECT_EQ(commands().targets().manager, first);
    EXPECT_EQ(commands().targets().commandTarget, first);

    auto* column = new PaneModel(temp.url(QStringLiteral("home/Start/Sub")), store, true, context, first);
    first->activate(column);
    ASSERT_EQ(first->columnPane(), column);
    press(I::asColumns);
    EXPECT_EQ(first->columnPane(), nullptr);
    EXPECT_EQ(first->activePane()->preferences().view, BrowserViewMode::columns);
    EXPECT_EQ(first->commandPane(), first->activePane());

    press(I::sidebar);
    EXPECT_FALSE(first->showSidebar());
    commands().update();
    EXPECT_EQ(commands().action(I::sidebar)->text(), QStringLiteral("Expand Sidebar"));
    EXPECT_EQ(commands().action(I::sidebar)->shortcut().toString(QKeySequence::NativeText), QStringLiteral("Ctrl+Alt+S"));
}

TEST_F(CommandsTest, ShowHiddenFilesTwiceSavesTheViewTwiceAndListsTwice)
{
    // A navigation opens its listing on a pool thread.
    std::atomic<int> listings = 0;
    const BatchCursorFactory real = context->listingCursors;
    context->listingCursors = [&listings, real](const QUrl& url, bool hidden, int batch, const CancellationFlag& flag) {
        ++listings;
        return real(url, hidden, batch, flag);
    };
    AppModel* app = openWindow(QStringLiteral("home/Start"));
    PaneModel* pane = app->activePane();
    const QString key = PaneModel::viewRecordKey(pane->location());
    const auto stored = [&] {
        pane->viewSaves().waitForFinished();
        const auto record = services().store()->load<FolderViewPreferences>(key);
        return record.ok() && *record ? std::optional<bool>((*record)->showHidden) : std::nullopt;
    };
    const int before = listings;
    press(I::showHidden);
    EXPECT_TRUE(pane->preferences().showHidden);
    EXPECT_EQ(stored(), true);
    // The user presses again once the folder is listed.
    EXPECT_TRUE(waitFor([&] { return listings - before == 1 && pane->loadedLocation(); }));
    press(I::showHidden);
    EXPECT_FALSE(pane->preferences().showHidden);
    EXPECT_EQ(stored(), false);
    EXPECT_TRUE(waitFor([&] { return listings - before >= 2; }));
    spin(std::chrono::milliseconds(50));
    EXPECT_EQ(listings - before, 2);
}

TEST_F(CommandsTest, EditItemsGoToTheFocusedControl)
{
    AppModel* app = openWindow(QStringLiteral("home/Start"));
    std::vector<K> performed;
    app->commandRouter = [&performed](const FileCommand& command) { performed.push_back(command.kind); };

    QLineEdit field;
    field.setText(QStringLiteral("typed"));
    field.selectAll();
    field.insert(QStringLiteral("changed"));
    focused = &field;
    EXPECT_TRUE(enabled(I::undo));
    press(I::undo);
    EXPECT_EQ(field.text(), QStringLiteral("typed")) << "the field undid its own typing";
    EXPECT_TRUE(performed.empty());

    NativeFileCollection collection(app->activePane(), app);
    DoziCollectionView& list = *collection.collectionView();
    focused = &list;
    EXPECT_FALSE(enabled(I::copy)) << "nothing selected";
    EXPECT_FALSE(enabled(I::redo));
    EXPECT_TRUE(enabled(I::selectAll));
    press(I::undo);
    press(I::redo);
    EXPECT_EQ(performed, std::vector<K>{K::undo});
    press(I::selectAll);
    EXPECT_EQ(app->activePane()->selection().size(), 2u);
    EXPECT_TRUE(enabled(I::copy));
    press(I::copy);
    press(I::cut);
    EXPECT_EQ(performed, (std::vector<K>{K::undo, K::copy, K::cut}));

    focused = nullptr;
    EXPECT_FALSE(enabled(I::undo)) << "no control to answer";
}

TEST_F(CommandsTest, FolderItemsOpenInTheCommandTarget)
{
    AppModel* app = openWindow(QStringLiteral("home/Start/Sub"));
    focusedWindow = host->windows[0];
    // Opening an item looks at it off the main thread first.
    press(I::home);
    EXPECT_TRUE(waitFor([&] { return app->activePane()->location() == context->locations.home; }));
    press(I::back);
    EXPECT_TRUE(waitFor([&] { return app->activePane()->location() == temp.url(QStringLiteral("home/Start/Sub")); }));
    press(I::enclosingFolder);
    EXPECT_TRUE(waitFor([&] { return app->activePane()->location() == temp.url(QStringLiteral("home/Start")); }));
}

TEST(SharePickerMenu, OffersEmailOnlyWhenInstalled)
{
    const QList<QUrl> urls{QUrl::fromLocalFile(QStringLiteral("/tmp/a b.txt")),
                           QUrl::fromLocalFile(QStringLiteral("/tmp/-c.txt"))};
    std::unique_ptr<QMenu> none(QtSharePicker::makeMenu(urls, QString(), nullptr));
    ASSERT_EQ(none->actions().size(), 1);
    EXPECT_EQ(none->actions().front()->text(), QStringLiteral("No sharing services available"));
    EXPECT_FALSE(none->actions().front()->isEnabled());
    std::unique_ptr<QMenu> mail(QtSharePicker::makeMenu(urls, QStringLiteral("/usr/bin/xdg-email"), nullptr));
    ASSERT_EQ(mail->actions().size(), 1);
    EXPECT_EQ(mail->actions().front()->text(), QStringLiteral("Email…"));
    EXPECT_EQ(QtSharePicker::mailArguments(urls),
              (QStringList{"--attach", "/tmp/a b.txt", "--attach", "/tmp/-c.txt"}));
}

} // namespace
} // namespace dozi::test
