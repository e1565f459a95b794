#include "CollectionFixture.h"

#include "presentation/FolderAppearanceStore.h"
#include "state/services/MainThread.h"
#include "state/window/PaneModel.h"
#include "ui/collection/CollectionFocusContinuity.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QFile>
#include <QGuiApplication>
#include <QLayout>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace dozi::test {
namespace {

using Kind = FileCommand::Kind;

struct CollectionInputTest : CollectionFixture {
    std::vector<Kind> commands;
    std::vector<QString> typed;
    int activations = 0;
    std::shared_ptr<ManualClock> keyClock = std::make_shared<ManualClock>();

    void openRecording(const QStringList& names)
    {
        open(names);
        collection->setOnCommand([this](const FileCommand& command) { commands.push_back(command.kind); });
        settleView();
        view()->setClock(keyClock);
        auto typeAhead = view()->onTypeAhead;
        view()->onTypeAhead = [this, typeAhead](const QString& prefix) {
            typed.push_back(prefix);
            typeAhead(prefix);
        };
        auto activate = view()->onActivate;
        view()->onActivate = [this, activate] {
            ++activations;
            activate();
        };
        view()->setFocus();
    }
    void press(int key, Qt::KeyboardModifiers modifiers = {}, const QString& text = {})
    {
        QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
        QCoreApplication::sendEvent(view(), &event);
    }
    QString idOf(const QString& name) const
    {
        for (const FileEntry& entry : pane()->displayedEntries())
            if (entry.name == name)
                return entry.id();
        return {};
    }
    void select(const QStringList& names)
    {
        QSet<QString> ids;
        for (const QString& name : names)
            ids.insert(idOf(name));
        pane()->setSelection(ids);
        settleView();
    }
    QLineEdit* startRename(const QString& name)
    {
        select({name});
        Q_EMIT pane()->renameRequested();
        waitFor([&] { return view()->renamingItem() != nullptr; }, std::chrono::seconds(5));
        return view()->renamingItem() ? view()->renamingItem()->editor() : nullptr;
    }
    QStringList onDisk() const
    {
        QStringList names = QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        names.sort();
        return names;
    }
};

TEST_F(CollectionInputTest, KeyTable)
{
    openRecording({QStringLiteral("alpha.txt"), QStringLiteral("beta.txt")});
    const struct Row {
        const char* what;
        int key;
        Qt::KeyboardModifiers modifiers;
        QString text;
        std::optional<Kind> command;
        bool typeAhead;
    } rows[] = {
        {"Ctrl+=", Qt::Key_Equal, Qt::ControlModifier, "=", Kind::increaseIconSize, false},
        {"Ctrl+Shift+= arrives as +", Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier, "+", std::nullopt, false},
        {"Ctrl+C", Qt::Key_C, Qt::ControlModifier, "\x03", std::nullopt, false},
        {"Alt+x", Qt::Key_X, Qt::AltModifier, "x", std::nullopt, false},
        {"Meta+x", Qt::Key_X, Qt::MetaModifier, "x", std::nullopt, false},
        {"Return", Qt::Key_Return, {}, "\r", Kind::open, false},
        {"Shift+Return", Qt::Key_Return, Qt::ShiftModifier, "\r", Kind::open, false},
        {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, "\r", Kind::open, false},
        {"Space", Qt::Key_Space, {}, " ", Kind::preview, false},
        {"F5", Qt::Key_F5, {}, "", Kind::crossPaneCopy, false},
        {"F6", Qt::Key_F6, {}, "", Kind::crossPaneMove, false},
        {"Down", Qt::Key_Down, {}, "", std::nullopt, false},
        {"Escape", Qt::Key_Escape, {}, "\x1b", std::nullopt, false},
        {"Delete", Qt::Key_Delete, {}, "\x7f", Kind::trash, false},
        {"Shift+Delete", Qt::Key_Delete, Qt::ShiftModifier, "\x7f", std::nullopt, false},
        {"Backspace", Qt::Key_Backspace, {}, "\b", std::nullopt, false},
        {"F2", Qt::Key_F2, {}, "", Kind::rename, false},
        {"function-key scalar", Qt::Key_F13, {}, QString(QChar(0xF710)), std::nullopt, false},
        {"b", Qt::Key_B, {}, "b", std::nullopt, true},
        {"Shift+B", Qt::Key_B, Qt::ShiftModifier, "B", std::nullopt, true},
    };
    for (const Row& row : rows) {
        commands.clear();
        typed.clear();
        const int before = activations;
        keyClock->advance(std::chrono::seconds(2));
        press(row.key, row.modifiers, row.text);
        EXPECT_GT(activations, before) << row.what;
        if (row.command)
            EXPECT_EQ(commands, std::vector<Kind>{*row.command}) << row.what;
        else
            EXPECT_TRUE(commands.empty()) << row.what;
        EXPECT_EQ(!typed.empty(), row.typeAhead) << row.what;
    }
    // Down reached the selection movement of the base behaviour.
    EXPECT_FALSE(pane()->selection().isEmpty());
    // Unset, a command key is consumed without effect.
    view()->onCommand = nullptr;
    press(Qt::Key_Space, {}, " ");
}

TEST_F(CollectionInputTest, TabSwitchesPanesOnlyInASplitTab)
{
    openRecording({QStringLiteral("alpha.txt")});
    press(Qt::Key_Tab, {}, "\t");
    EXPECT_TRUE(commands.empty()) << "no split: the focus chain takes Tab";
    press(Qt::Key_Backtab, Qt::ShiftModifier, "\t");
    EXPECT_TRUE(commands.empty());
    app->toggleSplit();
    settleView();
    press(Qt::Key_Tab, {}, "\t");
    press(Qt::Key_Backtab, Qt::ShiftModifier, "\t");
    EXPECT_EQ(commands, (std::vector<Kind>{Kind::switchPane, Kind::switchPane}));
    commands.clear();
    press(Qt::Key_Tab, Qt::ControlModifier, "\t");
    EXPECT_TRUE(commands.empty());
}

TEST_F(CollectionInputTest, TypeAheadPrefixAndPause)
{
    openRecording({QStringLiteral("Report.txt"), QStringLiteral("ré.txt"), QStringLiteral("epsilon.txt")});
    press(Qt::Key_R, {}, "r");
    keyClock->advance(std::chrono::milliseconds(800));
    press(Qt::Key_E, {}, "e");
    EXPECT_EQ(typed.back(), QStringLiteral("re"));
    EXPECT_EQ(selectedNames(), QStringList{"ré.txt"}) << "accents aside, ré.txt sorts before Report.txt";
    press(Qt::Key_Acircumflex, {}, QStringLiteral("p"));
    EXPECT_EQ(selectedNames(), QStringList{"Report.txt"});
    keyClock->advance(std::chrono::milliseconds(810));
    press(Qt::Key_E, {}, "e");
    EXPECT_EQ(typed.back(), QStringLiteral("e"));
    EXPECT_EQ(selectedNames(), QStringList{"epsilon.txt"});
    press(Qt::Key_Space, {}, " ");
    EXPECT_EQ(view()->typedPrefix, QStringLiteral("e")) << "Space never enters the prefix";
    keyClock->advance(std::chrono::seconds(1));
    press(Qt::Key_R, {}, "R");
    keyClock->advance(std::chrono::milliseconds(100));
    press(Qt::Key_Eacute, {}, QStringLiteral("É"));
    EXPECT_EQ(selectedNames(), QStringList{"ré.txt"});
}

TEST_F(CollectionInputTest, ArrowsMoveByColumnAcrossSections)
{
    QStringList names;
    for (int i = 0; i < 5; ++i)
        names << QStringLiteral("img%1.png").arg(i) << QStringLiteral("doc%1.txt").arg(i);
    openRecording(names);
    window->resize(660, 530);
    FolderViewPreferences preferences = pane()->preferences();
    preferences.grouping = FileGrouping::kind;
    pane()->setPreferences(preferences);
    settleView();
    ASSERT_EQ(view()->collectionLayout().itemsPerRow(), 3);
    select({QStringLiteral("img1.png")});
    view()->setSelection(view()->selection());
    press(Qt::Key_Down);
    EXPECT_EQ(selectedNames(), QStringList{"img4.png"});
    press(Qt::Key_Down);
    EXPECT_EQ(selectedNames(), QStringList{"doc1.txt"}) << "same column in the next section";
    press(Qt::Key_Up);
    EXPECT_EQ(selectedNames(), QStringList{"img4.png"});
    press(Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(selectedNames(), (QStringList{"doc0.txt", "img4.png"}));
    press(Qt::Key_Home);
    EXPECT_EQ(selectedNames(), QStringList{"img0.png"});
    press(Qt::Key_Right, Qt::ControlModifier);
    press(Qt::Key_Space, Qt::ControlModifier, " ");
    EXPECT_EQ(selectedNames(), (QStringList{"img0.png", "img1.png"}));
    press(Qt::Key_End);
    EXPECT_EQ(selectedNames(), QStringList{"doc4.txt"});
}

TEST_F(CollectionInputTest, MouseHighlightDoubleClickAndContextMenus)
{
    openRecording({QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("c.txt")});
    QWidget* port = view()->viewport();
    const QPoint a = centreOf(QStringLiteral("a.txt"));
    QTest::mousePress(port, Qt::LeftButton, {}, a);
    const auto item = view()->visibleItem(view()->collectionLayout().pathOf(flatOf(QStringLiteral("a.txt"))));
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->cell.pressed);
    QTest::mouseRelease(port, Qt::LeftButton, {}, a);
    EXPECT_FALSE(item->cell.pressed);
    EXPECT_EQ(window->focusWidget(), view());

    QTest::mouseDClick(port, Qt::LeftButton, {}, QPoint(590, 480));
    EXPECT_TRUE(commands.empty()) << "a double click on empty space opens nothing";
    QTest::mouseDClick(port, Qt::LeftButton, {}, a);
    EXPECT_EQ(commands, std::vector<Kind>{Kind::open});

    const auto rightClick = [&](QPoint at) {
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, port->mapToGlobal(at));
        QCoreApplication::sendEvent(port, &event);
        if (QMenu* shown = view()->shownContextMenu())
            shown->close();
    };
    select({QStringLiteral("a.txt"), QStringLiteral("b.txt")});
    rightClick(centreOf(QStringLiteral("b.txt")));
    EXPECT_EQ(selectedNames(), (QStringList{"a.txt", "b.txt"}));
    rightClick(centreOf(QStringLiteral("c.txt")));
    EXPECT_EQ(selectedNames(), QStringList{"c.txt"});
    rightClick(QPoint(590, 480));
    EXPECT_TRUE(selectedNames().isEmpty());
    // The Menu key leaves the selection as it is.
    select({QStringLiteral("a.txt"), QStringLiteral("c.txt")});
    QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(5, 5), view()->mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(view(), &key);
    EXPECT_EQ(selectedNames(), (QStringList{"a.txt", "c.txt"}));
    if (QMenu* shown = view()->shownContextMenu())
        shown->close();
}

TEST_F(CollectionInputTest, RubberBandSelectsWhatItCrosses)
{
    openRecording({QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("c.txt"), QStringLiteral("d.txt")});
    QWidget* port = view()->viewport();
    const QRect first = view()->viewportRect(0);
    const QRect second = view()->viewportRect(1);
    const QPoint start(first.left() - 8, first.bottom() + 8);
    QTest::mousePress(port, Qt::LeftButton, {}, start);
    QMouseEvent move(QEvent::MouseMove, QPointF(second.center()), port->mapToGlobal(QPointF(second.center())),
                     Qt::NoButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(port, &move);
    QTest::mouseRelease(port, Qt::LeftButton, {}, second.center());
    EXPECT_EQ(pane()->selection().size(), 2);
    EXPECT_TRUE(view()->selection().contains(0));
    EXPECT_TRUE(view()->selection().contains(1));
}

TEST_F(CollectionInputTest, EditActionsAndTheirEnabling)
{
    using Action = DoziCollectionView::EditAction;
    openRecording({QStringLiteral("a.txt")});
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(QStringLiteral("just text"));
    QCoreApplication::processEvents();
    EXPECT_FALSE(view()->validateEditAction(Action::copy));
    EXPECT_FALSE(view()->validateEditAction(Action::cut));
    EXPECT_FALSE(view()->validateEditAction(Action::paste));
    EXPECT_TRUE(view()->validateEditAction(Action::selectAll));
    EXPECT_TRUE(view()->validateEditAction(Action::undo));
    EXPECT_TRUE(view()->validateEditAction(Action::none));
    view()->copy();
    view()->paste();
    EXPECT_TRUE(commands.empty());
    view()->undo();
    EXPECT_EQ(commands, std::vector<Kind>{Kind::undo});

    auto* files = new QMimeData;
    files->setUrls({QUrl::fromLocalFile(root + QStringLiteral("/a.txt"))});
    clipboard->setMimeData(files);
    QCoreApplication::processEvents();
    EXPECT_TRUE(view()->validateEditAction(Action::paste));
    view()->selectAll();
    EXPECT_EQ(selectedNames(), QStringList{"a.txt"});
    EXPECT_TRUE(view()->validateEditAction(Action::copy));
    commands.clear();
    view()->copy();
    view()->cut();
    view()->paste();
    EXPECT_EQ(commands, (std::vector<Kind>{Kind::copy, Kind::cut, Kind::paste}));
    view()->canPasteFiles = [] { return false; };
    EXPECT_FALSE(view()->validateEditAction(Action::paste));
}

TEST_F(CollectionInputTest, SelectAllIsDisabledInAnEmptyFolder)
{
    openRecording({});
    EXPECT_FALSE(view()->validateEditAction(DoziCollectionView::EditAction::selectAll));
    EXPECT_TRUE(view()->validateEditAction(DoziCollectionView::EditAction::undo));
}

// Focus continuity -----------------------------------------------------------------------------

struct FocusContinuityTest : CollectionInputTest {
    NativeFileCollection* rebuild(PaneModel* pane)
    {
        delete collection;
        collection = new NativeFileCollection(pane, app.get(), &FolderAppearanceStore::shared(), window.get());
        window->layout()->addWidget(collection);
        collection->show();
        return collection;
    }
    void TearDown() override { CollectionFocusContinuity::shared().setClock(std::make_shared<SteadyClock>()); }
};

TEST_F(FocusContinuityTest, ARebuiltViewTakesTheFocusAndArrowsMoveIt)
{
    openRecording({QStringLiteral("a.txt"), QStringLiteral("b.txt")});
    ASSERT_EQ(window->focusWidget(), view());
    rebuild(pane());
    ASSERT_TRUE(waitFor([&] { return window->focusWidget() == view(); }));
    EXPECT_FALSE(CollectionFocusContinuity::shared().hasIntent(window.get()));
    QTest::keyClick(view(), Qt::Key_Down);
    EXPECT_EQ(pane()->selection().size(), 1);
}

TEST_F(FocusContinuityTest, SplitViewPicksTheActivePanesView)
{
    openRecording({QStringLiteral("a.txt")});
    app->toggleSplit();
    settleView();
    PaneModel* first = app->tabs()[size_t(app->tabIndex())].pane;
    PaneModel* second = app->tabs()[size_t(app->tabIndex())].second;
    app->activate(second);
    auto* secondView = new NativeFileCollection(second, app.get(), &FolderAppearanceStore::shared(), window.get());
    window->layout()->addWidget(secondView);
    secondView->show();
    view()->setFocus();
    // The first pane's view is replaced; the newest view is the first pane's, but the second is active.
    app->activate(second);
    rebuild(first);
    ASSERT_TRUE(waitFor([&] { return !CollectionFocusContinuity::shared().hasIntent(window.get()); }));
    EXPECT_EQ(window->focusWidget(), secondView->collectionView());
}

TEST_F(FocusContinuityTest, FocusElsewhereDropsTheIntent)
{
    openRecording({QStringLiteral("a.txt")});
    rebuild(pane());
    field->setFocus();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(window->focusWidget(), field);
    EXPECT_FALSE(CollectionFocusContinuity::shared().hasIntent(window.get()));
}

TEST_F(FocusContinuityTest, FocusFallenToAButtonDoesNotStopItAndAHiddenViewIsNeverPicked)
{
    openRecording({QStringLiteral("a.txt")});
    auto* button = new QPushButton(QStringLiteral("Icon view"), window.get());
    button->setFocusPolicy(Qt::StrongFocus);
    window->layout()->addWidget(button);
    button->show();
    ASSERT_EQ(window->focusWidget(), view());
    NativeFileCollection* shown = rebuild(pane());
    // A newer view of the same pane that is not shown (a hidden tab keeps one).
    auto* hidden = new NativeFileCollection(pane(), app.get(), &FolderAppearanceStore::shared(), window.get());
    window->layout()->addWidget(hidden);
    hidden->show();
    hidden->hide();
    // The focus chain moved on to the button when the old view went.
    button->setFocus();
    ASSERT_TRUE(waitFor([&] { return window->focusWidget() == shown->collectionView(); }));
    EXPECT_FALSE(CollectionFocusContinuity::shared().hasIntent(window.get()));
    delete hidden;
}

TEST_F(FocusContinuityTest, ANavigationGivesTheFilesTheKeysUnlessAFieldIsTypedIn)
{
    openRecording({QStringLiteral("a.txt")});
    auto& continuity = CollectionFocusContinuity::shared();
    // A place or a crumb clicked keeps the focus: the navigation takes it to the files.
    auto* place = new QPushButton(QStringLiteral("Home"), window.get());
    place->setFocusPolicy(Qt::StrongFocus);
    window->layout()->addWidget(place);
    place->show();
    place->setFocus();
    ASSERT_EQ(window->focusWidget(), place);
    continuity.navigated(window.get());
    ASSERT_TRUE(waitFor([&] { return window->focusWidget() == view(); }));
    EXPECT_FALSE(continuity.hasIntent(window.get()));
    // The files' view replaced while it holds the focus after a navigation: the new one has it.
    NativeFileCollection* shown = rebuild(pane());
    continuity.navigated(window.get());
    ASSERT_TRUE(waitFor([&] { return window->focusWidget() == shown->collectionView(); }));
    // A field the user types in keeps the keys.
    field->setFocus();
    continuity.navigated(window.get());
    EXPECT_FALSE(continuity.hasIntent(window.get()));
    QCoreApplication::processEvents();
    EXPECT_EQ(window->focusWidget(), field);
}

TEST_F(FocusContinuityTest, AnIntentLivesFiveSeconds)
{
    auto clock = std::make_shared<ManualClock>();
    CollectionFocusContinuity::shared().setClock(clock);
    openRecording({QStringLiteral("a.txt")});
    auto& continuity = CollectionFocusContinuity::shared();
    // Preserved twice before the attempt: one pending attempt.
    continuity.preserve(view(), window.get());
    continuity.preserve(view(), window.get());
    EXPECT_TRUE(continuity.isScheduled(window.get()));
    clock->advance(std::chrono::milliseconds(5000));
    QCoreApplication::processEvents();
    EXPECT_FALSE(continuity.hasIntent(window.get()));
    EXPECT_FALSE(continuity.isScheduled(window.get()));
}

TEST_F(FocusContinuityTest, AClosedWindowOrAnUnfocusedViewLeavesNoIntent)
{
    openRecording({QStringLiteral("a.txt")});
    field->setFocus();
    rebuild(pane());
    EXPECT_FALSE(CollectionFocusContinuity::shared().hasIntent(window.get()));
    view()->setFocus();
    CollectionFocusContinuity::shared().preserve(view(), window.get());
    QWidget* closed = window.get();
    collection = nullptr;
    window.reset();
    QCoreApplication::processEvents();
    EXPECT_FALSE(CollectionFocusContinuity::shared().hasIntent(closed));
}

// Renaming in place ------------------------------------------------------------------------------

TEST(CollectionRename, PreselectedBaseName)
{
    EXPECT_EQ(FileCollectionItem::baseNameLength(entryNamed("Report.final.pdf")), 12);
    EXPECT_EQ(FileCollectionItem::baseNameLength(entryNamed("a.b", true)), 3);
    EXPECT_EQ(FileCollectionItem::baseNameLength(entryNamed("Tool.app", false, {}, {}, 0, FileAvailability::local, true)), 4);
    EXPECT_EQ(FileCollectionItem::baseNameLength(entryNamed(".bashrc")), 7);
    EXPECT_EQ(FileCollectionItem::baseNameLength(entryNamed("plain")), 5);
    EXPECT_EQ(FileCollectionItem::baseNameLength(entryNamed("日本.txt")), 2);
}

struct CollectionRenameTest : CollectionInputTest {
    const QStringList files{QStringLiteral("Report.final.pdf"), QStringLiteral("zeta.txt"), QStringLiteral("Sub/")};
};

TEST_F(CollectionRenameTest, ReturnCommitsToDisk)
{
    open(files);
    QLineEdit* editor = startRename(QStringLiteral("Report.final.pdf"));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), QStringLiteral("Report.final.pdf"));
    EXPECT_EQ(editor->selectedText(), QStringLiteral("Report.final"));
    EXPECT_EQ(window->focusWidget(), editor);
    QTest::keyClicks(editor, QStringLiteral("Summary"));
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(view()->renamingItem(), nullptr);
    EXPECT_EQ(window->focusWidget(), view());
    ASSERT_TRUE(waitFor([&] { return QFile::exists(root + QStringLiteral("/Summary.pdf")); }));
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("/Report.final.pdf")));
}

TEST_F(CollectionRenameTest, EscapeUnchangedAndEmptiedAskForNothing)
{
    open(files);
    const QStringList before = onDisk();
    QLineEdit* editor = startRename(QStringLiteral("zeta.txt"));
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor, QStringLiteral("x"));
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_EQ(view()->renamingItem(), nullptr);
    EXPECT_EQ(window->focusWidget(), view());

    editor = startRename(QStringLiteral("zeta.txt"));
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_Return);
    editor = startRename(QStringLiteral("zeta.txt"));
    ASSERT_NE(editor, nullptr);
    editor->clear();
    QTest::keyClick(editor, Qt::Key_Return);
    spin(std::chrono::milliseconds(300));
    waitForPools();
    QCoreApplication::processEvents();
    EXPECT_EQ(onDisk(), before);
}

TEST_F(CollectionRenameTest, SpacesArePassedOnAndAClickElsewhereCommits)
{
    open(files);
    QLineEdit* editor = startRename(QStringLiteral("zeta.txt"));
    ASSERT_NE(editor, nullptr);
    // Deactivating the window or a popup keeps the edit.
    for (const Qt::FocusReason reason : {Qt::ActiveWindowFocusReason, Qt::PopupFocusReason}) {
        QFocusEvent out(QEvent::FocusOut, reason);
        QCoreApplication::sendEvent(editor, &out);
        EXPECT_NE(view()->renamingItem(), nullptr);
    }
    editor->setText(QStringLiteral(" spaced.txt "));
    field->setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(view()->renamingItem(), nullptr);
    EXPECT_EQ(window->focusWidget(), field) << "the focus stays where the user clicked";
    ASSERT_TRUE(waitFor([&] { return QFile::exists(root + QStringLiteral("/ spaced.txt ")); }));
}

TEST_F(CollectionRenameTest, TwoSelectedStartNothing)
{
    open(files);
    select({QStringLiteral("zeta.txt"), QStringLiteral("Sub")});
    coordinator().beginInlineRename();
    spin(std::chrono::milliseconds(50));
    EXPECT_EQ(view()->renamingItem(), nullptr);
}

TEST_F(CollectionRenameTest, AReloadKeepsTheEditorWhileItsEntryIsShown)
{
    open(files);
    QLineEdit* editor = startRename(QStringLiteral("zeta.txt"));
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral("typed.txt"));
    // A new file sorts before it: the entry moves.
    writeFile(root + QStringLiteral("/aardvark.txt"), "a");
    pane()->refresh();
    ASSERT_TRUE(waitFor([&] { return pane()->displayedEntries().size() == 4; }));
    settleView();
    ASSERT_NE(view()->renamingItem(), nullptr);
    EXPECT_EQ(view()->renamingItem()->editor(), editor);
    EXPECT_EQ(editor->text(), QStringLiteral("typed.txt"));
    EXPECT_EQ(view()->renamingItem(), view()->visibleItem(*coordinator().path(idOf(QStringLiteral("zeta.txt")))).get());

    // Its file goes away: the edit ends without a plan.
    QFile::remove(root + QStringLiteral("/zeta.txt"));
    pane()->refresh();
    ASSERT_TRUE(waitFor([&] { return pane()->displayedEntries().size() == 3; }));
    settleView();
    EXPECT_EQ(view()->renamingItem(), nullptr);
    spin(std::chrono::milliseconds(200));
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("/typed.txt")));
}

} // namespace
} // namespace dozi::test
