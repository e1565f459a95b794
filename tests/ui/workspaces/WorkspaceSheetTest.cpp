/*
 * Checks the sheet that creates and edits workspaces: its fields, its reference list and what
 * saving does to the store and the model. Most tests build the sheet directly and set the model's
 * sheet by hand, so that they can see whether it is cleared or kept; one goes through AppSheetView
 * to reach the sheet inside its dialog. Saving finishes later, so each save is followed by a wait,
 * either for the model's sheet to be cleared or for an error on the sheet.
 */
#include "WorkspacesFixture.h"

#include "ui/UiTestSupport.h"
#include "ui/shell/AppSheetView.h"
#include "ui/kit/sheet/SheetDialog.h"
#include "ui/workspaces/WorkspaceSheet.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace dozi;
using namespace dozi::test;

namespace {

struct WorkspaceSheetTest : WorkspacesFixture {
    // The row buttons are told apart by their accessible name, which holds the file name. Null
    // means that the reference is not in the list.
    QToolButton* removeButton(WorkspaceSheet& sheet, const QString& name)
    {
        for (QToolButton* button : sheet.findChildren<QToolButton*>())
            if (button->accessibleName() == QStringLiteral("Remove reference to ") + name)
                return button;
        return nullptr;
    }
};

} // namespace

TEST_F(WorkspaceSheetTest, NewAndEditShowTheirTitlesAndValues)
{
    AppModel& model = openWindow();
    WorkspaceSheet fresh(&model, std::nullopt);
    EXPECT_EQ(fresh.windowTitle(), QStringLiteral("New Workspace"));
    EXPECT_EQ(fresh.confirmButton()->text(), QStringLiteral("Create Workspace"));
    EXPECT_TRUE(fresh.name().isEmpty());
    EXPECT_EQ(fresh.colour(), QStringLiteral("teal"));
    EXPECT_TRUE(fresh.colourButton(QStringLiteral("teal"))->isChecked());
    // The sheet is never shown in this test, so isVisible() would be false for each of its
    // widgets. isHidden() tells whether the area itself was hidden.
    EXPECT_TRUE(fresh.referenceArea()->isHidden());
    EXPECT_FALSE(fresh.confirmButton()->isEnabled());

    // This workspace is not in the store: opening the sheet takes its values from the object
    // passed in.
    Workspace existing(QUuid::createUuid(), QStringLiteral("Client A"), {ref(QStringLiteral("notes.txt"))},
                       QStringLiteral("plum"), Date::now());
    WorkspaceSheet edit(&model, existing);
    EXPECT_EQ(edit.windowTitle(), QStringLiteral("Edit Workspace"));
    EXPECT_EQ(edit.confirmButton()->text(), QStringLiteral("Save Changes"));
    EXPECT_EQ(edit.name(), QStringLiteral("Client A"));
    EXPECT_TRUE(edit.colourButton(QStringLiteral("plum"))->isChecked());
    EXPECT_FALSE(edit.colourButton(QStringLiteral("teal"))->isChecked());
    EXPECT_EQ(edit.references(), existing.references);
    EXPECT_FALSE(edit.referenceArea()->isHidden());
    EXPECT_TRUE(edit.confirmButton()->isEnabled());

    edit.colourButton(QStringLiteral("coral"))->click();
    EXPECT_EQ(edit.colour(), QStringLiteral("coral"));
    EXPECT_TRUE(edit.colourButton(QStringLiteral("coral"))->isChecked());
    EXPECT_FALSE(edit.colourButton(QStringLiteral("plum"))->isChecked());

    // An assistive tool's Toggle checks without clicking: the same choice, one colour checked.
    edit.colourButton(QStringLiteral("teal"))->toggle();
    EXPECT_EQ(edit.colour(), QStringLiteral("teal"));
    EXPECT_FALSE(edit.colourButton(QStringLiteral("coral"))->isChecked());
    // Toggling the checked colour must not clear it, or the sheet would be left with no colour.
    edit.colourButton(QStringLiteral("teal"))->toggle();
    EXPECT_TRUE(edit.colourButton(QStringLiteral("teal"))->isChecked());
    EXPECT_EQ(edit.colour(), QStringLiteral("teal"));
}

TEST_F(WorkspaceSheetTest, BlankNamesKeepTheButtonOffAndLineBreaksAreRefusedByTheStore)
{
    AppModel& model = openWindow();
    WorkspaceSheet sheet(&model, std::nullopt);
    for (const char* blank : {"", " ", "\t  \t"}) {
        sheet.nameField()->setText(QString::fromUtf8(blank));
        EXPECT_FALSE(sheet.confirmButton()->isEnabled()) << blank;
    }
    // Line breaks get past the button, which treats only spaces and tabs as blank here, but the
    // store still counts the name as empty. That makes it a way to reach the store's own refusal.
    sheet.nameField()->setText(QStringLiteral("\n\n"));
    ASSERT_TRUE(sheet.confirmButton()->isEnabled());
    // Set before the click so that the test can tell a sheet that stayed open from one that was
    // never open.
    model.setSheet(AppSheet::workspace);
    sheet.confirmButton()->click();
    ASSERT_TRUE(waitFor([&] { return sheet.error().has_value(); }));
    EXPECT_EQ(*sheet.error(), QStringLiteral("Give this workspace a name."));
    EXPECT_FALSE(sheet.errorLabel()->isHidden());
    EXPECT_EQ(model.sheet(), AppSheet::workspace);
    EXPECT_TRUE(stored().empty());
}

TEST_F(WorkspaceSheetTest, AddingAndRemovingReferencesEditsOnlyTheList)
{
    AppModel& model = openWindow();
    WorkspaceSheet sheet(&model, std::nullopt);
    // Each inner list answers one press of the add button. The first repeats notes.txt and adds it
    // once; the second brings three new files and notes.txt again, so 1 + 3 = 4 with notes.txt
    // still first; the empty one is a cancelled panel.
    panels->answers = {{ref(QStringLiteral("notes.txt")), ref(QStringLiteral("notes.txt"))},
                       {ref(QStringLiteral("Project")), ref(QStringLiteral("notes.txt")), ref(QStringLiteral("photo.png")),
                        ref(QStringLiteral("Report.pdf"))},
                       {}};
    sheet.addButton()->click();
    ASSERT_EQ(panels->asked, 1);
    EXPECT_EQ(sheet.references(), std::vector<QUrl>{ref(QStringLiteral("notes.txt"))});
    sheet.addButton()->click();
    const std::vector<QUrl> four{ref(QStringLiteral("notes.txt")), ref(QStringLiteral("Project")),
                                 ref(QStringLiteral("photo.png")), ref(QStringLiteral("Report.pdf"))};
    EXPECT_EQ(sheet.references(), four);
    sheet.addButton()->click(); // cancelled
    EXPECT_EQ(sheet.references(), four);
    EXPECT_FALSE(sheet.referenceArea()->isHidden());

    for (const QString& name : {QStringLiteral("notes.txt"), QStringLiteral("Project"), QStringLiteral("photo.png"),
                                QStringLiteral("Report.pdf")}) {
        // Looked up again by name on each round, since the removal before it changed the list.
        QToolButton* remove = removeButton(sheet, name);
        ASSERT_NE(remove, nullptr) << name.toStdString();
        EXPECT_EQ(remove->toolTip(), QStringLiteral("Remove reference. Original file stays in place."));
        remove->click();
        EXPECT_TRUE(QFileInfo::exists(refsPath(name)));
    }
    EXPECT_TRUE(sheet.references().empty());
    // The area goes away with its last reference, as in a new sheet.
    EXPECT_TRUE(sheet.referenceArea()->isHidden());
}

TEST_F(WorkspaceSheetTest, CreateSavesReloadsAndThenCloses)
{
    AppModel& model = openWindow();
    model.setSheet(AppSheet::workspace);
    WorkspaceSheet sheet(&model, std::nullopt);
    // The spaces around the name are there to be trimmed: "Client A" is what gets stored.
    sheet.nameField()->setText(QStringLiteral("  Client A "));
    sheet.colourButton(QStringLiteral("plum"))->click();
    sheet.addReferences({ref(QStringLiteral("Project")), ref(QStringLiteral("notes.txt"))});
    // The sheet closes only once the library holds the new workspace.
    bool listedWhenClosed = false;
    // Connected after the sheet was set, so opening it is not recorded. The handler looks at the
    // list at the very moment the sheet is cleared; looking after the wait could not show which
    // came first.
    QObject::connect(&model, &AppModel::sheetChanged, &model, [&] {
        listedWhenClosed = !model.sheet() && model.workspaceList().size() == 1;
    });
    sheet.confirmButton()->click();
    ASSERT_TRUE(waitFor([&] { return !model.sheet(); }));
    EXPECT_TRUE(listedWhenClosed);
    const std::vector<Workspace> all = stored();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].name, QStringLiteral("Client A"));
    EXPECT_EQ(all[0].color, QStringLiteral("plum"));
    EXPECT_EQ(all[0].references, (std::vector<QUrl>{ref(QStringLiteral("Project")), ref(QStringLiteral("notes.txt"))}));
}

TEST_F(WorkspaceSheetTest, EditSavesTheListItOpenedWithAndAStoreFailureKeepsTheSheet)
{
    AppModel& model = openWindow();
    WorkspaceRepository repository(*store);
    auto created = repository.create(QStringLiteral("Client"), {ref(QStringLiteral("notes.txt"))}, QStringLiteral("teal"));
    ASSERT_TRUE(created.ok());
    model.setSheet(AppSheet::editWorkspace);
    WorkspaceSheet sheet(&model, *created);
    sheet.nameField()->setText(QStringLiteral("Client B"));
    sheet.addReferences({ref(QStringLiteral("photo.png"))});

    // Turned on only now, because creating the workspace above needs a write that works.
    failWorkspaceWrites("disk is full");
    sheet.confirmButton()->click();
    ASSERT_TRUE(waitFor([&] { return sheet.error().has_value(); }));
    EXPECT_TRUE(sheet.error()->contains(QStringLiteral("disk is full"))) << sheet.error()->toStdString();
    EXPECT_EQ(model.sheet(), AppSheet::editWorkspace);
    // After a failure the sheet keeps what was typed, here the new name and 1 + 1 references, and
    // the button is on again, so the user can retry. The store still has the old name.
    EXPECT_EQ(sheet.name(), QStringLiteral("Client B"));
    EXPECT_EQ(sheet.references().size(), 2u);
    EXPECT_TRUE(sheet.confirmButton()->isEnabled());
    EXPECT_EQ(stored().front().name, QStringLiteral("Client"));
}

TEST_F(WorkspaceSheetTest, EditKeepsIdAndDateAndTheHostShowsIt)
{
    AppModel& model = openWindow();
    WorkspaceRepository repository(*store);
    auto created = repository.create(QStringLiteral("Client"), {}, QStringLiteral("teal"));
    ASSERT_TRUE(created.ok());
    // The workspace has to be set before the sheet: the host has built the dialog by the time
    // setSheet returns, and the lookup below relies on that without waiting.
    model.setEditingWorkspace(*created);
    AppSheetView host(&model, window.get());
    model.setSheet(AppSheet::editWorkspace);
    auto* dialog = window->findChild<SheetDialog*>();
    ASSERT_NE(dialog, nullptr);
    auto* sheet = qobject_cast<WorkspaceSheet*>(dialog->content());
    ASSERT_NE(sheet, nullptr);
    sheet->nameField()->setText(QStringLiteral("Renamed"));
    sheet->confirmButton()->click();
    ASSERT_TRUE(waitFor([&] { return !model.sheet(); }));
    const std::vector<Workspace> all = stored();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].id(), created->id());
    EXPECT_EQ(all[0].createdAt, created->createdAt);
    EXPECT_EQ(all[0].name, QStringLiteral("Renamed"));

    // Escape is the sheet's Cancel: nothing is saved.
    model.setSheet(AppSheet::workspace);
    // The first dialog is finished, so the dialog and its sheet are fetched again and the old
    // pointers are not used.
    dialog = window->findChild<SheetDialog*>();
    ASSERT_NE(dialog, nullptr);
    sheet = qobject_cast<WorkspaceSheet*>(dialog->content());
    ASSERT_NE(sheet, nullptr);
    // A valid name, so that a save by mistake would go through and make the count two.
    sheet->nameField()->setText(QStringLiteral("Never"));
    // The key is sent to the name field, where the focus would be while typing, and has to close
    // the sheet from there.
    QTest::keyClick(sheet->nameField(), Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return !model.sheet(); }));
    EXPECT_EQ(stored().size(), 1u);
}

// Save Changes of a workspace removed in another window (or process) brings it back only on
// request, as a new workspace; discarding leaves it removed. An unchanged sheet as well.
TEST_F(WorkspaceSheetTest, AWorkspaceRemovedElsewhereStaysRemovedUnlessKeptAsNew)
{
    AppModel& model = openWindow();
    WorkspaceRepository repository(*store);
    // Discarding comes first and leaves the store empty, so the second round starts from nothing
    // and can expect exactly one workspace at its end.
    for (const bool keep : {false, true}) {
        auto created = repository.create(QStringLiteral("Beta"), {ref(QStringLiteral("notes.txt"))}, QStringLiteral("teal"));
        ASSERT_TRUE(created.ok());
        model.setSheet(AppSheet::editWorkspace);
        WorkspaceSheet sheet(&model, *created);
        if (keep)
            sheet.nameField()->setText(QStringLiteral("Beta 2"));
        // Removed through the repository once the sheet is open, so the sheet learns of it only
        // when it tries to save.
        ASSERT_TRUE(repository.remove(created->id()).ok());

        sheet.confirmButton()->click();
        // The button must be on again as well, because a click on a disabled button does nothing
        // and the second one below would be lost.
        ASSERT_TRUE(waitFor([&] { return sheet.removedElsewhere() && sheet.confirmButton()->isEnabled(); }));
        EXPECT_EQ(sheet.error(), WorkspaceSheet::removedElsewhereText());
        // The same two buttons now offer a different choice, so the next click on either means
        // something else than the first did.
        EXPECT_EQ(sheet.confirmButton()->accessibleName(), QStringLiteral("Keep as New Workspace"));
        EXPECT_EQ(sheet.cancelButton()->accessibleName(), QStringLiteral("Discard Changes"));
        EXPECT_EQ(model.sheet(), AppSheet::editWorkspace);
        EXPECT_TRUE(stored().empty());

        if (!keep) {
            sheet.cancelButton()->click();
            ASSERT_TRUE(waitFor([&] { return !model.sheet(); }));
            EXPECT_TRUE(stored().empty());
            continue;
        }
        sheet.confirmButton()->click();
        ASSERT_TRUE(waitFor([&] { return !model.sheet(); }));
        const std::vector<Workspace> all = stored();
        ASSERT_EQ(all.size(), 1u);
        // A new id shows that the workspace was created afresh and the removed one not revived;
        // the name comes from the sheet and the references carry over.
        EXPECT_NE(all[0].id(), created->id());
        EXPECT_EQ(all[0].name, QStringLiteral("Beta 2"));
        EXPECT_EQ(all[0].references, created->references);
    }
}
