/*
 * Checks the workspace page and its reference cards together with the store and the window's
 * model. A test writes a workspace through a repository, shows a page on it and waits until its
 * check of the references has finished; then it acts on the page or a card and reads the outcome
 * from the store, the model or the fixture's preview and opener. Checks, adds and removals finish
 * later, from the event loop, so what holds in between is asserted before the next wait, and
 * results are waited for.
 */
#include "WorkspacesFixture.h"

#include "ui/UiTestSupport.h"
#include "common/FileUrl.h"
#include "search/WorkspaceRepository.h"
#include "state/window/PaneModel.h"
#include "ui/kit/LazyRowList.h"
#include "ui/workspaces/WorkspaceDetailView.h"
#include "ui/workspaces/WorkspaceReferenceCard.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace dozi;
using namespace dozi::test;

namespace {

struct WorkspacePageTest : WorkspacesFixture {
    Workspace create(const std::vector<QUrl>& references, const QString& name = QStringLiteral("Client"))
    {
        // Writes straight to the store and does not go through the model, so the page gets its
        // workspace from the returned value.
        WorkspaceRepository repository(*store);
        auto created = repository.create(name, references, QStringLiteral("plum"));
        EXPECT_TRUE(created.ok());
        return *created;
    }

    // A page shown as the window would show it, following the library.
    std::unique_ptr<WorkspaceDetailView> page(AppModel& model, const Workspace& workspace)
    {
        auto view = std::make_unique<WorkspaceDetailView>(&model, workspace);
        view->resize(1000, 900);
        view->show();
        WorkspaceDetailView* raw = view.get();
        // The view is the context object, so the connection ends with it. Workspaces are matched
        // by id: a changed name or list reaches the page, while a removed workspace matches
        // nothing and leaves the page as it was.
        QObject::connect(&model, &AppModel::workspaceListChanged, raw, [raw, &model] {
            for (const Workspace& listed : model.workspaceList())
                if (listed.id() == raw->workspace().id())
                    raw->setWorkspace(listed);
        });
        return view;
    }

    // Both are needed. A page that checks again keeps its earlier sections up, so having loaded
    // once does not mean that the current check is over.
    bool settled(const WorkspaceDetailView& view) { return view.loaded() && !view.checking(); }

    // An empty list comes back for an unknown id as well as for a workspace without references, so
    // it can't tell the two apart.
    std::vector<QUrl> storedReferences(const QUuid& id)
    {
        for (const Workspace& workspace : stored())
            if (workspace.id() == id)
                return workspace.references;
        return {};
    }

    // Counts the cards that exist and are not hidden, which can be fewer than the references. They
    // come in child order, which need not be the order on the page.
    std::vector<WorkspaceReferenceCard*> cards(WorkspaceDetailView& view)
    {
        std::vector<WorkspaceReferenceCard*> found;
        for (WorkspaceReferenceCard* card : view.rows()->viewport()->findChildren<WorkspaceReferenceCard*>())
            if (!card->isHidden())
                found.push_back(card);
        return found;
    }

    // Null means that no shown card has this name, which includes a reference scrolled out of
    // view. With a URL listed twice, the first card found is returned. Let the events settle
    // before calling it, so that the rows have their cards.
    WorkspaceReferenceCard* card(WorkspaceDetailView& view, const QString& name)
    {
        for (WorkspaceReferenceCard* each : cards(view))
            if (urlName(each->reference().url) == name && !each->isHidden())
                return each;
        return nullptr;
    }
};

// Separators become "-", so one comparison covers the texts, their order and their grouping.
QStringList menuTexts(const QMenu* menu)
{
    QStringList texts;
    for (QAction* action : menu->actions())
        texts.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

} // namespace

TEST_F(WorkspacePageTest, ProgressUntilTheFirstCheckThenSectionsAndCounts)
{
    AppModel& model = openWindow();
    const Workspace workspace = create({ref(QStringLiteral("Project")), ref(QStringLiteral("Report.pdf")),
                                        ref(QStringLiteral("photo.png")), ref(QStringLiteral("gone.txt")),
                                        ref(QStringLiteral("Archive 2024"))});
    auto view = page(model, workspace);
    // The event loop has not run since the page was made, so the first check can't have landed
    // yet. A wait before these lines would make them fail.
    EXPECT_EQ(view->body(), WorkspaceDetailView::Body::progress);
    EXPECT_FALSE(view->checkButton()->isEnabled());
    EXPECT_EQ(view->checkButton()->text(), QStringLiteral("Checking…"));
    ASSERT_TRUE(waitFor([&] { return settled(*view); }));
    EXPECT_EQ(view->body(), WorkspaceDetailView::Body::sections);
    // Four titles for five references: a section appears once however many references it holds,
    // and "gone.txt" is the one counted as unavailable.
    EXPECT_EQ(view->sectionTitles(), (QStringList{QStringLiteral("Folders"), QStringLiteral("Documents"),
                                                  QStringLiteral("Pinned Files"), QStringLiteral("Unavailable References")}));
    EXPECT_EQ(view->summaryText(), QStringLiteral("4 on this computer\n1 unavailable"));
    EXPECT_TRUE(view->checkButton()->isEnabled());
    EXPECT_EQ(view->checkButton()->text(), QStringLiteral("Check Again"));
    EXPECT_TRUE(view->matchesLabel()->isHidden());
    // Only the rows in view have cards; a tall page shows them all.
    settleEvents();
    EXPECT_LT(cards(*view).size(), 5u);
    view->resize(1000, 3000);
    settleEvents();
    EXPECT_EQ(cards(*view).size(), 5u);

    // Filters: capitals, a parent folder, one space; counts stay over every reference.
    struct Filter {
        QString query;
        size_t matches;
    };
    // "/refs/" finds all five because the source path is searched too, the missing file included.
    // A single space is a query of its own, not trimmed to nothing, and finds one. "zzz" has to
    // stay last: the check for empty sections after the loop relies on its having no match.
    for (const Filter& filter : {Filter{QStringLiteral("REPORT"), 1}, Filter{QStringLiteral("/refs/"), 5},
                                 Filter{QStringLiteral(" "), 1}, Filter{QStringLiteral("zzz"), 0}}) {
        model.setWorkspaceQuery(filter.query);
        EXPECT_EQ(view->filtered().size(), filter.matches) << filter.query.toStdString();
        EXPECT_EQ(view->matchesLabel()->text(),
                  QStringLiteral("%1 %2 in reference names and source paths")
                      .arg(filter.matches)
                      .arg(filter.matches == 1 ? QStringLiteral("match") : QStringLiteral("matches")));
        EXPECT_EQ(view->summaryText(), QStringLiteral("4 on this computer\n1 unavailable"));
    }
    EXPECT_TRUE(view->sectionTitles().isEmpty());
    model.setWorkspaceQuery(QString());
    settleEvents();
    EXPECT_TRUE(view->matchesLabel()->isHidden());

    // Another workspace: the progress row, never the previous references.
    const Workspace other = create({ref(QStringLiteral("notes.txt"))}, QStringLiteral("Other"));
    // Called directly, as when the user picks another workspace. The old sections must be gone at
    // once, before the new check has any result.
    view->setWorkspace(other);
    EXPECT_EQ(view->body(), WorkspaceDetailView::Body::progress);
    EXPECT_TRUE(view->sectionTitles().isEmpty());
    ASSERT_TRUE(waitFor([&] { return settled(*view); }));
    ASSERT_EQ(view->references().size(), 1u);
    EXPECT_EQ(view->references()[0].url, ref(QStringLiteral("notes.txt")));
}

TEST_F(WorkspacePageTest, EmptyStateAndCheckAgainSeesADeletedFile)
{
    AppModel& model = openWindow();
    auto empty = page(model, create({}));
    ASSERT_TRUE(waitFor([&] { return settled(*empty); }));
    EXPECT_EQ(empty->body(), WorkspaceDetailView::Body::empty);

    auto view = page(model, create({ref(QStringLiteral("notes.txt"))}));
    ASSERT_TRUE(waitFor([&] { return settled(*view); }));
    EXPECT_EQ(view->sectionTitles(), QStringList{QStringLiteral("Documents")});
    ASSERT_TRUE(QFile::remove(refsPath(QStringLiteral("notes.txt"))));
    // The click starts the check in the same call, so the button is already off on the next line
    // without a wait.
    view->checkButton()->click();
    EXPECT_FALSE(view->checkButton()->isEnabled());
    view->checkButton()->click(); // disabled: no second check
    EXPECT_EQ(view->checkButton()->text(), QStringLiteral("Checking…"));
    // The sections stay while checking again.
    EXPECT_EQ(view->body(), WorkspaceDetailView::Body::sections);
    ASSERT_TRUE(waitFor([&] { return settled(*view); }));
    EXPECT_EQ(view->sectionTitles(), QStringList{QStringLiteral("Unavailable References")});
    EXPECT_EQ(view->summaryText(), QStringLiteral("0 on this computer\n1 unavailable"));
}

TEST_F(WorkspacePageTest, ASupersededCheckNeverLands)
{
    AppModel& model = openWindow();
    // Four hundred references give the first check enough work that it is likely still running
    // when the page moves on to the small workspace.
    std::vector<QUrl> many;
    for (int i = 0; i < 400; ++i)
        many.push_back(ref(QStringLiteral("missing-%1").arg(i)));
    auto view = page(model, create(many));
    const Workspace small = create({ref(QStringLiteral("Project"))}, QStringLiteral("Small"));
    view->setWorkspace(small);
    ASSERT_TRUE(waitFor([&] { return settled(*view); }));
    // The small workspace has settled by now. The extra time lets a late result of the first check
    // arrive, which would show up as more than one reference or a wrong URL.
    spin(std::chrono::milliseconds(200));
    ASSERT_EQ(view->references().size(), 1u);
    EXPECT_EQ(view->references()[0].url, ref(QStringLiteral("Project")));
}

TEST_F(WorkspacePageTest, AddsAndRemovalsAllLandInOrder)
{
    AppModel& model = openWindow();
    const Workspace workspace = create({ref(QStringLiteral("notes.txt"))});
    auto view = page(model, workspace);
    ASSERT_TRUE(waitFor([&] { return settled(*view); }));

    // Two quick adds, the second repeating the first, and a removal started between them.
    view->append({ref(QStringLiteral("Project")), ref(QStringLiteral("photo.png"))});
    settleEvents();
    // Traced through: [notes.txt] plus Project and photo.png, less notes.txt, plus photo.png and
    // Report.pdf gives [Project, photo.png, Report.pdf]. The repeated photo.png keeps its first
    // place. Had one write started from an older list, an add would be lost or notes.txt would
    // come back.
    card(*view, QStringLiteral("notes.txt"))->removeReference();
    view->append({ref(QStringLiteral("photo.png")), ref(QStringLiteral("Report.pdf"))});
    const std::vector<QUrl> expected{ref(QStringLiteral("Project")), ref(QStringLiteral("photo.png")),
                                     ref(QStringLiteral("Report.pdf"))};
    ASSERT_TRUE(waitFor([&] { return storedReferences(workspace.id()) == expected; }));
    // The page follows the reloaded library and checks the stored list again.
    ASSERT_TRUE(waitFor([&] { return view->workspace().references == expected && settled(*view); }));
    ASSERT_EQ(view->references().size(), 3u);
    EXPECT_EQ(view->references()[2].url, ref(QStringLiteral("Report.pdf")));

    // A duplicate add still writes the record and reloads the library.
    const quint64 before = model.workspaceList().size();
    bool reloaded = false;
    // A duplicate add changes neither the stored list nor the number of workspaces, so the signal
    // is the one thing left to wait for.
    QObject::connect(&model, &AppModel::workspaceListChanged, &model, [&] { reloaded = true; });
    view->append({ref(QStringLiteral("Project"))});
    ASSERT_TRUE(waitFor([&] { return reloaded; }));
    EXPECT_EQ(model.workspaceList().size(), before);
    EXPECT_EQ(storedReferences(workspace.id()), expected);
    // Removing the reference earlier left the file itself in place.
    EXPECT_TRUE(QFileInfo::exists(refsPath(QStringLiteral("notes.txt"))));
}

TEST_F(WorkspacePageTest, StoreFailuresReachTheWindowAndADeletedWorkspaceIsLeftAlone)
{
    AppModel& model = openWindow();
    const Workspace workspace = create({});
    auto view = page(model, workspace);
    ASSERT_TRUE(waitFor([&] { return settled(*view); }));

    failWorkspaceWrites("disk is full");
    view->append({ref(QStringLiteral("notes.txt"))});
    ASSERT_TRUE(waitFor([&] { return model.errorMessage().has_value(); }));
    EXPECT_TRUE(model.errorMessage()->contains(QStringLiteral("disk is full")));
    // Cleared so that the last check can only see a message from the second append.
    model.setErrorMessage(std::nullopt);

    // Removed behind the page's back: it still holds the workspace and tries to append to it.
    EXPECT_TRUE(WorkspaceRepository(*store).remove(workspace.id()).ok());
    view->append({ref(QStringLiteral("notes.txt"))});
    // An append that comes to nothing gives no sign to wait for, so a fixed time has to pass
    // before the absence of a message means something.
    spin(std::chrono::milliseconds(300));
    EXPECT_FALSE(model.errorMessage().has_value()); // gone meanwhile: nothing said
}

TEST_F(WorkspacePageTest, DropsTakeFileUrlsOnceAndRefuseNone)
{
    QMimeData twice;
    twice.setUrls({ref(QStringLiteral("notes.txt")), ref(QStringLiteral("notes.txt")), ref(QStringLiteral("Project"))});
    EXPECT_EQ(WorkspaceDetailView::droppedFileUrls(&twice),
              (std::vector<QUrl>{ref(QStringLiteral("notes.txt")), ref(QStringLiteral("Project"))}));
    QMimeData web;
    web.setUrls({QUrl(QStringLiteral("https://example.org/page"))});
    // An empty list is not the same as no value. Data with URLs but no file among them gives an
    // empty list, data without URLs gives none, and receiveDrop below accepts the first and
    // refuses the second.
    EXPECT_EQ(WorkspaceDetailView::droppedFileUrls(&web), std::vector<QUrl>{});
    QMimeData none;
    none.setText(QStringLiteral("just text"));
    EXPECT_FALSE(WorkspaceDetailView::droppedFileUrls(&none));

    AppModel& model = openWindow();
    const Workspace workspace = create({});
    auto view = page(model, workspace);
    EXPECT_FALSE(view->receiveDrop(&none));
    EXPECT_TRUE(view->receiveDrop(&web));
    EXPECT_TRUE(view->receiveDrop(&twice));
    // Two, not three or four: the web address added nothing and the repeated notes.txt counts
    // once.
    ASSERT_TRUE(waitFor([&] { return storedReferences(workspace.id()).size() == 2; }));
}

TEST_F(WorkspacePageTest, CardKeysMenusAndActions)
{
    AppModel& model = openWindow();
    // notes.txt is listed twice on purpose, for the removal near the end that has to take both.
    const Workspace workspace =
        create({ref(QStringLiteral("notes.txt")), ref(QStringLiteral("gone.txt")), ref(QStringLiteral("notes.txt"))});
    auto view = page(model, workspace);
    ASSERT_TRUE(waitFor([&] { return settled(*view); }));
    settleEvents();
    WorkspaceReferenceCard* present = card(*view, QStringLiteral("notes.txt"));
    WorkspaceReferenceCard* missing = card(*view, QStringLiteral("gone.txt"));
    ASSERT_TRUE(present && missing);

    EXPECT_EQ(menuTexts(present->actionsMenu()),
              (QStringList{QStringLiteral("Open Original"), QStringLiteral("Open Original’s Folder"), QStringLiteral("-"),
                           QStringLiteral("Remove Reference"), QStringLiteral("-"),
                           QStringLiteral("Move Original to Trash…")}));
    // An unavailable reference has no original to move, so its menu ends after the removal,
    // without a trailing separator.
    EXPECT_EQ(menuTexts(missing->actionsMenu()),
              (QStringList{QStringLiteral("Open Original"), QStringLiteral("Open Original’s Folder"), QStringLiteral("-"),
                           QStringLiteral("Remove Reference")}));
    // Made without a parent, so the test owns the menu and has to delete it.
    std::unique_ptr<QMenu> contextMenu(present->makeContextMenu(nullptr));
    EXPECT_EQ(menuTexts(contextMenu.get()), (QStringList{QStringLiteral("Open"), QStringLiteral("Remove Reference")}));
    EXPECT_EQ(present->accessibleName(), QStringLiteral("Reference to notes.txt, ") + refsPath());
    EXPECT_EQ(missing->infoText(), QStringLiteral("Unavailable"));
    EXPECT_EQ(present->infoText(), present->reference().entry->formattedSize());

    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(present);
    ASSERT_NE(accessible, nullptr);
    ASSERT_NE(accessible->actionInterface(), nullptr);
    EXPECT_EQ(accessible->actionInterface()->actionNames(),
              (QStringList{QStringLiteral("Open Original"), QStringLiteral("Remove Reference")}));

    // Space previews only with an entry; without one the key passes on.
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QApplication::sendEvent(missing, &space);
    EXPECT_FALSE(space.isAccepted());
    EXPECT_EQ(context->preview->count(), 0);
    QTest::keyClick(present, Qt::Key_Space);
    EXPECT_EQ(context->preview->urls(), std::vector<QUrl>{ref(QStringLiteral("notes.txt"))});

    // "Move Original to Trash…" always goes to review.
    present->moveOriginalToTrash();
    ASSERT_TRUE(waitFor([&] { return model.reviewPlan().has_value(); }));
    EXPECT_TRUE(QFileInfo::exists(refsPath(QStringLiteral("notes.txt"))));
    // The plan is dropped without being carried out, so the original is still there for the steps
    // that follow.
    model.setReviewPlan(std::nullopt);

    // Both copies of the URL go in one removal.
    present->removeReference();
    ASSERT_TRUE(waitFor([&] { return storedReferences(workspace.id()) == std::vector<QUrl>{ref(QStringLiteral("gone.txt"))}; }));

    // Return opens a file with its application; double-click does too.
    QTest::keyClick(missing, Qt::Key_Return);
    EXPECT_TRUE(waitFor([&] { return !opener->opened.empty(); }));
}

TEST_F(WorkspacePageTest, CardOpensByDoubleClickAndDropsALateInsight)
{
    AppModel& model = openWindow();
    auto view = page(model, create({ref(QStringLiteral("Project"))}));
    ASSERT_TRUE(waitFor([&] { return settled(*view); }));
    settleEvents();
    WorkspaceReferenceCard* folder = card(*view, QStringLiteral("Project"));
    ASSERT_NE(folder, nullptr);
    // Values that the folder would not have by chance, so they can be recognised if they reach the
    // card.
    FolderInsight stale;
    stale.directCount = 99;
    stale.bytes = 123456;
    folder->receiveInsight(QStringLiteral("an older key"), stale);
    // The real insight may or may not have arrived by now, so either state passes. What must not
    // appear is the text made from the stale values, whose key is not the card's own.
    EXPECT_TRUE(folder->infoText() == QStringLiteral("Calculating contents…") || folder->insight().has_value());
    EXPECT_NE(folder->infoText(), stale.countLabel() + QStringLiteral(" · ") + stale.sizeLabel());

    QTest::mouseDClick(folder, Qt::LeftButton, Qt::NoModifier, QPoint(40, 40));
    ASSERT_TRUE(waitFor([&] { return model.activePane()->location() == ref(QStringLiteral("Project")); }));
    // Opening the folder also leaves the workspace page; otherwise the pane would have moved while
    // the page stayed selected.
    EXPECT_FALSE(model.selectedWorkspaceID().has_value());
}
