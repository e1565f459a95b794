// Keys typed into a text field of a real file window, with the real menu bar's shortcuts, store
// and engine: the field changes; the files on disk and the pane's selection do not.
#include "ShellFixture.h"

#include "state/commands/MenuRules.h"
#include "ui/collection/DoziCollectionView.h"
#include "ui/collection/FileCollectionItem.h"
#include "ui/collection/NativeFileCollection.h"
#include "ui/shell/FileManagerCommands.h"
#include "ui/shell/TextFieldKeys.h"
#include "ui/window/FilePaneView.h"
#include "ui/window/DoziSidebar.h"
#include "ui/window/MainWindowView.h"
#include "ui/window/PathBar.h"
#include "ui/window/WindowToolbar.h"

#include <QAbstractButton>
#include <QDir>
#include <QLineEdit>
#include <QMenuBar>
#include <QTest>
#include <QVBoxLayout>

namespace dozi::test {
namespace {

enum class Field { rename, search, path, sheet };

const char* nameOf(Field field)
{
    switch (field) {
    case Field::rename: return "rename editor";
    case Field::search: return "search field";
    case Field::path: return "path field";
    case Field::sheet: return "sheet field";
    }
    return "";
}

struct TextFieldKeysTest : ShellFixture {
    TextFieldKeysTest()
    {
        root = temp.file(QStringLiteral("home/Start"));
        makeDir(root + QStringLiteral("/Sub"));
        writeFile(root + QStringLiteral("/a.txt"), "a");
        writeFile(root + QStringLiteral("/b.txt"), "b");
    }

    // A file window as the application builds one: the menu bar's actions and the main view.
    void openWindow()
    {
        commands = std::make_unique<FileManagerCommands>(&services());
        services().newWindow(QUrl::fromLocalFile(root));
        window = host->windows.back();
        model = windowModel(host->windows.size() - 1);
        auto* bar = new QMenuBar(window);
        commands->addMenus(bar);
        window->layout()->setMenuBar(bar);
        view = new MainWindowView(model, window);
        window->layout()->addWidget(view);
        window->resize(1200, 800);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        waitFor([&] { return pane()->loadedLocation().has_value() && pane()->displayedEntries().size() == 3; });
        view->flush();
    }
    PaneModel* pane() const { return model->activePane(); }
    DoziCollectionView* collection() const
    {
        return view->paneView(pane())->collection()->collectionView();
    }
    QString idOf(const QString& name) const
    {
        for (const FileEntry& entry : pane()->displayedEntries())
            if (entry.name == name)
                return entry.id();
        return {};
    }
    QStringList onDisk() const
    {
        QStringList names = QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        names.sort();
        return names;
    }

    // Focuses the field, holding "alpha beta" typed by keys.
    QLineEdit* focus(Field field)
    {
        QLineEdit* edit = nullptr;
        switch (field) {
        case Field::rename:
            Q_EMIT pane()->renameRequested();
            waitFor([&] { return collection()->renamingItem() != nullptr; });
            edit = collection()->renamingItem() ? collection()->renamingItem()->editor() : nullptr;
            break;
        case Field::search: edit = view->toolbar()->searchField(); break;
        case Field::path:
            view->setEditingPath(true);
            view->flush();
            edit = view->pathBar()->field();
            break;
        case Field::sheet:
            model->setSheet(AppSheet::newFolder);
            waitFor([&] { return view->shownSheet() && view->shownSheet()->isVisible(); });
            if (view->shownSheet()) {
                view->shownSheet()->activateWindow();
                EXPECT_TRUE(QTest::qWaitForWindowActive(view->shownSheet()));
                edit = view->shownSheet()->findChild<QLineEdit*>();
            }
            break;
        }
        if (!edit)
            return nullptr;
        edit->setFocus();
        waitFor([&] { return QApplication::focusWidget() == edit; });
        // Emptied without an undo step, so Ctrl+Z has only the typing to take back.
        edit->setText(QString());
        QTest::keyClicks(edit, QStringLiteral("alpha beta"));
        return edit;
    }

    QString root;
    std::unique_ptr<FileManagerCommands> commands;
    QPointer<QWidget> window;
    QPointer<AppModel> model;
    QPointer<MainWindowView> view;
};

TEST_F(TextFieldKeysTest, KeysTypedInAFieldChangeTheFieldNeverTheFilesOrTheSelection)
{
    const struct Key {
        const char* what;
        int key;
        Qt::KeyboardModifiers modifiers;
        std::function<bool(const QLineEdit&)> fieldChanged;
    } keys[] = {
        {"Ctrl+Backspace", Qt::Key_Backspace, Qt::ControlModifier,
         [](const QLineEdit& edit) { return edit.text() == QStringLiteral("alpha "); }},
        {"Ctrl+D", Qt::Key_D, Qt::ControlModifier,
         [](const QLineEdit& edit) { return edit.text() == QStringLiteral("alpha beta"); }},
        {"Ctrl+A", Qt::Key_A, Qt::ControlModifier,
         [](const QLineEdit& edit) { return edit.selectedText() == QStringLiteral("alpha beta"); }},
        {"Ctrl+Z", Qt::Key_Z, Qt::ControlModifier,
         [](const QLineEdit& edit) { return edit.text() != QStringLiteral("alpha beta"); }},
    };
    openWindow();
    const QStringList before = onDisk();
    for (Field field : {Field::rename, Field::search, Field::path, Field::sheet}) {
        for (const Key& key : keys) {
            SCOPED_TRACE(std::string(nameOf(field)) + " × " + key.what);
            const QSet<QString> selection{idOf(QStringLiteral("a.txt"))};
            pane()->setSelection(selection);
            view->flush();
            QLineEdit* edit = focus(field);
            ASSERT_NE(edit, nullptr);
            QTest::keyClick(edit, Qt::Key(key.key), key.modifiers);
            EXPECT_TRUE(key.fieldChanged(*edit)) << edit->text().toStdString();
            // A command would land within this time; none may.
            EXPECT_FALSE(waitFor([&] { return onDisk() != before; }, std::chrono::milliseconds(800)));
            EXPECT_EQ(onDisk(), before);
            EXPECT_EQ(pane()->selection(), selection);
            EXPECT_FALSE(model->sheet() && field != Field::sheet) << "no sheet opens from a field's key";
            // Leave the field without committing anything.
            QTest::keyClick(edit, Qt::Key_Escape);
            model->setSheet(std::nullopt);
            model->setReviewPlan(std::nullopt);
            view->setEditingPath(false);
            collection()->setFocus();
            waitFor([&] { return !view->shownSheet() && !collection()->renamingItem(); });
        }
    }
}

TEST_F(TextFieldKeysTest, DeleteTrashesFromTheFileViewOnlyNeverFromAnotherFocusedControl)
{
    openWindow();
    pane()->setSelection({idOf(QStringLiteral("a.txt"))});
    view->flush();
    const QStringList before = onDisk();
    QAbstractButton* row = nullptr;
    for (QAbstractButton* button : view->sidebar()->findChildren<QAbstractButton*>())
        if (button->isVisible() && button->focusPolicy() != Qt::NoFocus) {
            row = button;
            break;
        }
    ASSERT_NE(row, nullptr);
    row->setFocus();
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == row; }));
    QTest::keyClick(row, Qt::Key_Delete);
    EXPECT_FALSE(waitFor([&] { return onDisk() != before; }, std::chrono::milliseconds(800)));

    collection()->setFocus();
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == collection(); }));
    QTest::keyClick(collection(), Qt::Key_Delete);
    EXPECT_TRUE(waitFor([&] { return !onDisk().contains(QStringLiteral("a.txt")); }));
    EXPECT_TRUE(onDisk().contains(QStringLiteral("b.txt")));
}

TEST(TextFieldKeyRule, EditingAndFileCommandKeysAreClaimedWindowKeysAreNot)
{
    const struct Row {
        QKeyCombination key;
        bool claimed;
    } rows[] = {
        {Qt::CTRL | Qt::Key_Backspace, true}, {Qt::CTRL | Qt::Key_Delete, true},
        {Qt::CTRL | Qt::Key_Left, true},      {Qt::CTRL | Qt::SHIFT | Qt::Key_Right, true},
        {Qt::CTRL | Qt::Key_Up, true},        {Qt::CTRL | Qt::Key_Down, true},
        {QKeyCombination(Qt::Key_Home), true}, {Qt::SHIFT | Qt::Key_End, true},
        {Qt::CTRL | Qt::Key_A, true},         {Qt::CTRL | Qt::Key_C, true},
        {Qt::CTRL | Qt::Key_X, true},         {Qt::CTRL | Qt::Key_V, true},
        {Qt::CTRL | Qt::Key_Z, true},         {Qt::CTRL | Qt::SHIFT | Qt::Key_Z, true},
        {Qt::CTRL | Qt::Key_D, true},         {Qt::CTRL | Qt::Key_O, true},
        {QKeyCombination(Qt::Key_F5), true},  {QKeyCombination(Qt::Key_F6), true},
        {Qt::CTRL | Qt::ALT | Qt::Key_V, true}, {Qt::SHIFT | Qt::Key_B, true},
        {Qt::CTRL | Qt::Key_T, false},        {Qt::CTRL | Qt::Key_W, false},
        {Qt::CTRL | Qt::Key_L, false},        {Qt::CTRL | Qt::Key_F, false},
        {QKeyCombination(Qt::Key_F2), true}, {QKeyCombination(Qt::Key_Delete), true},
        {QKeyCombination(Qt::Key_Return), true}, {Qt::KeypadModifier | Qt::Key_Enter, true},
        {QKeyCombination(Qt::Key_Escape), false},
        {QKeyCombination(Qt::Key_Tab), false}, {Qt::ALT | Qt::Key_Left, false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(TextFieldKeys::claims(row.key), row.claimed) << QKeySequence(row.key).toString().toStdString();
}

} // namespace
} // namespace dozi::test
